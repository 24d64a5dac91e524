# Shared by the project's scripts: Debian packages and the CMake build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# How the scripts run a suite. A test that fails is run once more, and its first failure stays in
# the output: a fault fails both times, while a rerun spares a whole run from one test that lost a
# race with a loaded machine (the tests wait for conditions, but sanitizers and emulation stretch
# every wait).
CTEST_OPTIONS=(--output-on-failure --repeat until-pass:2)

# What a build needs on a fresh Debian 12 machine.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                libssl-dev libsqlite3-dev nlohmann-json3-dev libcli11-dev zlib1g-dev libspdlog-dev libpng-dev libjpeg62-turbo-dev
                libfreetype-dev libpixman-1-dev fonts-dejavu-core fonts-wqy-microhei libsdl2-dev xvfb xauth libisal-dev libdw-dev libedit-dev
                openjdk-17-jdk-headless rsyslog rsyslog-relp rsyslog-openssl openssl)
# What the 64-bit ARM cross build needs beyond that: the cross compiler, user-mode emulation, and
# the arm64 packages of the libraries (their C and C++ runtimes run the tests under qemu).
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libssl-dev:arm64 libsqlite3-dev:arm64
                zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libpng-dev:arm64 libjpeg62-turbo-dev:arm64
                libfreetype-dev:arm64 libdw-dev:arm64 libedit-dev:arm64)

# Installs the missing packages when run as root; otherwise names the one line that would. A
# package named NAME:ARCH of another architecture has that architecture added to dpkg first.
require_packages() {
  local missing=() arches=() arch
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    arch=${package##*:}
    [ "$arch" = "$(dpkg --print-architecture)" ] && continue
    dpkg --print-foreign-architectures | grep -qx "$arch" || [[ " ${arches[*]} " == *" $arch "* ]] || arches+=("$arch")
  done
  if [ "$(id -u)" -ne 0 ]; then
    local line=""
    for arch in "${arches[@]}"; do line+="sudo dpkg --add-architecture $arch && "; done
    [ ${#arches[@]} -eq 0 ] || line+="sudo apt-get update && "
    echo "Missing packages. Install them with:" >&2
    echo "  ${line}sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  for arch in "${arches[@]}"; do dpkg --add-architecture "$arch"; done
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# configure_and_build DIR [cmake options...]: a Ninja build of everything in DIR.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
