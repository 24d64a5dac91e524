#!/usr/bin/env bash
# The development kit as a game team meets it: install a build's kit into a temporary prefix, build
# the example module against that prefix alone, pack it with the installed launcher and run it
# from elsewhere; then the same against the Debian package's files extracted into another folder.
#   tests/kit/check-kit.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:?usage: check-kit.sh BUILD_DIR}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() { echo "kit: $*" >&2; exit 1; }

# expect_lines FILE PATTERN...: every pattern is found in FILE.
expect_lines() {
  local file=$1
  shift
  for pattern in "$@"; do
    grep -q -- "$pattern" "$file" || { cat "$file" >&2; fail "missing \"$pattern\" in $(basename "$file")"; }
  done
}

# wait_for_count FILE PATTERN N: waits up to 30 s until PATTERN matches N lines of FILE.
wait_for_count() {
  local file=$1 pattern=$2 count=$3 seen
  for _ in $(seq 300); do
    seen=$(grep -c -- "$pattern" "$file" 2>/dev/null) || seen=${seen:-0}
    [ "$seen" -ge "$count" ] && return 0
    sleep 0.1
  done
  cat "$file" >&2
  fail "\"$pattern\" not seen $count times in $(basename "$file")"
}

# check_prefix NAME PREFIX: build, pack and run the example against the kit under PREFIX.
check_prefix() {
  local name=$1 prefix=$2
  local dir=$WORK/$name
  mkdir -p "$dir"
  # The example is copied out of the source tree, so nothing can reach back into it.
  cp -r "$ROOT/examples/hello-module" "$dir/src"

  local start elapsed
  start=$(date +%s%N)
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$dir/build" >/dev/null
  elapsed=$((($(date +%s%N) - start) / 1000000))
  printf 'kit (%s): the example configured and built in %d.%03d s\n' "$name" $((elapsed / 1000)) $((elapsed % 1000))
  if grep -rqs -e "$ROOT" -e "$BUILD" "$dir/build/build.ninja" "$dir/build/CMakeCache.txt"; then
    fail "($name) the example's build reaches into the project's source or build tree"
  fi

  # The same module through pkg-config alone.
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" g++ -shared -fPIC -fvisibility=hidden -Wl,--no-undefined \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags launcher-shell) "$dir/src/HelloModule.cpp" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --libs launcher-shell) -o "$dir/HelloModule-pc.so"

  local launcher=$prefix/bin/launcher
  "$launcher" pack --module "$dir/build/modules/HelloModule.so" --out "$dir/app/Resources" >/dev/null
  (cd "$WORK" && "$launcher" run --app "$dir/app" --frames 240 --fps 60 --exec "hello next" --exec log) \
    >"$dir/run.txt" 2>&1 || { cat "$dir/run.txt" >&2; fail "($name) launcher run failed"; }
  expect_lines "$dir/run.txt" "assembly = HelloModule, Version=1.0.0" "Hello: now in Hello A" "Hello: now in Hello B"
  if grep -q -e '^\[warning\]' -e '^\[error\]' -e '^\[exception\]' "$dir/run.txt"; then
    cat "$dir/run.txt" >&2
    fail "($name) the example's run logged a warning or an error"
  fi
  # The facade's lines go to the console, and so to its log file.
  cat "$dir"/app/Persistent/Log/*.log >"$dir/log.txt"
  expect_lines "$dir/log.txt" "Hello: covering, then loading Hello B"

  # The development loop: run-HelloModule builds and boots the module, and a rebuild reboots it.
  # It runs in a session of its own, so that Ctrl-C (here SIGINT) reaches the whole build.
  setsid cmake --build "$dir/build" --target run-HelloModule >"$dir/watch.txt" 2>&1 &
  local loop=$!
  wait_for_count "$dir/watch.txt" '^\[watch\] build .* booted in' 1
  touch "$dir/src/HelloModule.cpp"
  cmake --build "$dir/build" --target HelloModule >/dev/null
  wait_for_count "$dir/watch.txt" '^\[watch\] build .* booted in' 2
  wait_for_count "$dir/watch.txt" 'assembly = HelloModule, Version=1.0.0' 2
  kill -INT -- -"$loop"
  wait "$loop" || true
  [ -d "$dir/build/HelloModule-app/Resources" ] || fail "($name) run-HelloModule has no app folder in the build"
  echo "kit ($name): run-HelloModule booted the module and booted it again after a rebuild"

  # The sample app, laid out in the user's state folder by the installed launcher.
  (cd "$WORK" && XDG_STATE_HOME="$dir/state" "$launcher" run --frames 3) >"$dir/sample.txt" 2>&1 ||
    { cat "$dir/sample.txt" >&2; fail "($name) the sample app did not run"; }
  expect_lines "$dir/sample.txt" "StartGame: the game has started"
  [ -d "$dir/state/launcher/sample/Resources" ] || fail "($name) the sample app is not in the state folder"
  echo "kit ($name): the example packed, booted and changed scenes; the sample app ran"
}

echo "-- install"
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
prefix=$WORK/prefix
# Nothing installed finds its neighbours through a path of the build.
for binary in "$prefix"/bin/launcher "$prefix"/lib/*.so.* "$prefix"/lib/launcher/*.so; do
  if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qv 'ORIGIN'; then fail "$binary has a run path outside the kit"; fi
done

# The headers a game may include are self-sufficient, C++20 and free of third-party headers.
include_dir=$prefix/include/launcher-shell
[ ! -e "$include_dir/Main/BuildSettings.h" ] || fail "the build settings' header is installed"
if grep -rq "nlohmann\|sqlite3\|openssl" "$include_dir"; then fail "an installed header includes a third-party header"; fi
(cd "$include_dir" && find . -name '*.h' | sed 's|^\./||' | sort | sed 's|.*|#include "&"|') >"$WORK/all_headers.cpp"
g++ -std=c++20 -fsyntax-only -I"$include_dir" "$WORK/all_headers.cpp"
echo "kit: $(wc -l <"$WORK/all_headers.cpp") installed headers compile together"

check_prefix prefix "$prefix"

# The package's version rule: any 0.1.x satisfies 0.1; 0.2 and 1.0 do not.
mkdir -p "$WORK/version"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(v LANGUAGES CXX)\nfind_package(LauncherShell ${WANT} REQUIRED)\n' \
  >"$WORK/version/CMakeLists.txt"
for want in 0.1:yes 0.1.0:yes 0.2:no 1.0:no; do
  if cmake -S "$WORK/version" -B "$WORK/version/build-${want%%:*}" -DWANT="${want%%:*}" \
       -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then found=yes; else found=no; fi
  [ "$found" = "${want##*:}" ] || fail "find_package(LauncherShell ${want%%:*}) found the 0.1 kit: $found"
done
echo "kit: find_package(LauncherShell 0.1) finds it; 0.2 and 1.0 do not"

# A module built against a kit of another module ABI is refused by this one, naming both stamps.
cp -r "$prefix" "$WORK/other-abi"
sed -i 's/inline constexpr std::uint32_t kAbiVersion = [0-9]*;/inline constexpr std::uint32_t kAbiVersion = 99;/' \
  "$WORK/other-abi/include/launcher-shell/runtime/ModuleBuilder.h"
grep -q "kAbiVersion = 99;" "$WORK/other-abi/include/launcher-shell/runtime/ModuleBuilder.h" || fail "no ABI version to change"
cmake -S "$ROOT/examples/hello-module" -B "$WORK/other-abi-build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/other-abi" >/dev/null
cmake --build "$WORK/other-abi-build" >/dev/null
"$prefix/bin/launcher" pack --module "$WORK/other-abi-build/modules/HelloModule.so" --out "$WORK/other-abi-app/Resources" >/dev/null
"$prefix/bin/launcher" run --app "$WORK/other-abi-app" --frames 2 >"$WORK/other-abi.txt" 2>&1 || true
expect_lines "$WORK/other-abi.txt" "The module was built for runtime ABI version 99 .*; this runtime is ABI version "
if grep -q "Hello: now in" "$WORK/other-abi.txt"; then fail "a module of another ABI ran"; fi
echo "kit: a module built against another module ABI is refused, naming both stamps"

echo "-- Debian package"
(cd "$BUILD" && cpack -G DEB -B "$WORK/deb" >/dev/null 2>&1) || fail "cpack -G DEB failed"
deb=$(ls "$WORK"/deb/*.deb)
dpkg-deb -f "$deb" Package Version Depends
dpkg-deb -x "$deb" "$WORK/extracted"
check_prefix deb "$WORK/extracted/usr"
