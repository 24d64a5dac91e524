# Shared by the project's scripts: Debian packages and the CMake build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# What a build needs on a fresh Debian 12 machine.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                libssl-dev libsqlite3-dev nlohmann-json3-dev libcli11-dev zlib1g-dev libspdlog-dev libpng-dev libjpeg62-turbo-dev
                libfreetype-dev libpixman-1-dev fonts-dejavu-core fonts-wqy-microhei libsdl2-dev xvfb xauth libisal-dev libedit-dev
                openjdk-17-jdk-headless)

# Installs the missing packages when run as root; otherwise names the one line that would.
require_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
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
