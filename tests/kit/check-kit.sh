#!/usr/bin/env bash
# The development kit as a game team meets it: build the example module against the kit alone (with
# CMake, and with the one compiler line of pkg-config), pack it with the kit's launcher and run it
# from elsewhere.
#   tests/kit/check-kit.sh BUILD_DIR   the build's kit installed into a temporary prefix, with its
#                                      components, headers, version rule and ABI check
#   tests/kit/check-kit.sh --system    the kit that the Debian packages installed under /usr
#                                      (tests/kit/check-packages.sh runs it in a scratch root)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:?usage: check-kit.sh BUILD_DIR | --system}" = --system ]; then BUILD=""; else BUILD=$(cd "$1" && pwd); fi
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

  local start elapsed prefix_path=()
  # Under /usr the package is found as CMake finds any, without a prefix path.
  [ "$prefix" = /usr ] || prefix_path=(-DCMAKE_PREFIX_PATH="$prefix")
  start=$(date +%s%N)
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${prefix_path[@]}" >/dev/null
  cmake --build "$dir/build" >/dev/null
  elapsed=$((($(date +%s%N) - start) / 1000000))
  printf 'kit (%s): the example configured and built in %d.%03d s\n' "$name" $((elapsed / 1000)) $((elapsed % 1000))
  if [ -n "$BUILD" ] && grep -rqs -e "$ROOT" -e "$BUILD" "$dir/build/build.ninja" "$dir/build/CMakeCache.txt"; then
    fail "($name) the example's build reaches into the project's source or build tree"
  fi

  # The same module through pkg-config alone, with the README's line and the game's own warnings,
  # which the kit's headers must not trip.
  local cflags libs
  cflags=$(pkg-config --cflags launcher-shell | xargs)  # xargs: without the trailing space
  libs=$(pkg-config --libs launcher-shell | xargs)
  case "$cflags $libs" in *//* | */../* | */./*) fail "($name) pkg-config's paths are not plain: $cflags $libs" ;; esac
  [ "$cflags" = "-std=c++20 -I$prefix/include/launcher-shell" ] || fail "($name) pkg-config --cflags: $cflags"
  # shellcheck disable=SC2086
  g++ -shared -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -Wl,--no-undefined $cflags \
    "${GAME_WARNINGS[@]}" "$dir/src/HelloModule.cpp" -o "$dir/HelloModule-pc.so" $libs
  # The libraries export only what their headers mark (TESSERA_ENGINE_API, TESSERA_RUNTIME_API,
  # LAUNCHER_SHELL_API), and the linker holds a module to that: the example links with
  # --no-undefined against the kit alone, and a module that declares by hand and calls one of the
  # engine's own functions (not exported) or one the shell exports for the host and the tests alone
  # (its name carries the internal ABI tag) does not link.
  # (Checked where the sources are: the kit's own copy in a scratch root has none.)
  local libdir
  libdir=$(pkg-config --variable=libdir launcher-shell)
  # where it is declared|its namespace|the probe's declaration, as the source has it|the name called
  while IFS='|' read -r source space declaration called; do
    if [ -d "$ROOT/engine/src" ]; then
      grep -rqsF "$declaration" "$ROOT/$source" || fail "\"$declaration\" is gone from $source: name another here"
    fi
    printf '%s\n' '#include <cstdint>' "namespace $space { $declaration }" "extern \"C\" void Reach() { $called; }" \
      >"$dir/Reach.cpp"
    # shellcheck disable=SC2086
    if g++ -shared -fPIC -Wl,--no-undefined "$dir/Reach.cpp" -o "$dir/Reach.so" $libs 2>"$dir/reach.txt"; then
      fail "($name) a module links to $called, which the kit keeps from games"
    fi
    grep -qF "undefined reference to \`$called'" "$dir/reach.txt" ||
      { cat "$dir/reach.txt" >&2; fail "($name) the probe module failed to link for another reason"; }
  done <<'PROBES'
engine/src|engine|std::uint64_t NextSessionId() noexcept;|engine::NextSessionId()
shell/Main/Reboot.h|Main|void ForgetEndedRun();|Main::ForgetEndedRun()
PROBES
  # The shell does export that one, by its tagged name; and the example calling it, linked without
  # --no-undefined, is refused when it loads.
  nm -D --defined-only "$libdir/liblauncher_shell.so" | grep -w _ZN4Main14ForgetEndedRunB8internalEv >/dev/null ||
    fail "($name) the shell does not export Main::ForgetEndedRun[abi:internal](), which the host calls"
  mkdir -p "$dir/reach"
  { cat "$dir/src/HelloModule.cpp" && printf '%s\n' 'namespace Main { void ForgetEndedRun(); }' \
    'extern "C" void Reach() { Main::ForgetEndedRun(); }'; } >"$dir/reach/HelloModule.cpp"
  # shellcheck disable=SC2086
  g++ -shared -fPIC -fvisibility=hidden $cflags "$dir/reach/HelloModule.cpp" -o "$dir/reach/HelloModule.so" $libs
  "$prefix/bin/launcher" pack --module "$dir/reach/HelloModule.so" --out "$dir/reach/app/Resources" >/dev/null
  if (cd "$WORK" && "$prefix/bin/launcher" run --app "$dir/reach/app" --frames 2) >"$dir/reach/run.txt" 2>&1; then
    fail "($name) a module that calls Main::ForgetEndedRun() by its untagged name booted"
  fi
  expect_lines "$dir/reach/run.txt" "the entry module does not load: .*undefined symbol: _ZN4Main14ForgetEndedRunEv"
  local used exported internal
  used=$(nm -D --undefined-only "$dir/HelloModule-pc.so" | awk '{print $2}' | sort -u)
  exported=$(for library in tessera_engine tessera_runtime launcher_shell; do
    nm -D --defined-only "$libdir/lib$library.so"
  done | awk '{print $3}' | sort -u)
  internal=$(grep -c B8internal <<<"$exported" || true)
  # Files, not process substitution: the scratch root of check-packages.sh has no /dev/fd.
  echo "$used" >"$dir/used.txt"
  echo "$exported" >"$dir/exported.txt"
  echo "kit ($name): the example links to $(comm -12 "$dir/used.txt" "$dir/exported.txt" | wc -l) of the kit's $(echo "$exported" | wc -l) exported symbols ($internal of them internal, by tagged names); a module calling a hidden engine function or an internal one of the shell does not link, nor load"
  for module in "$dir/build/modules/HelloModule.so" "$dir/HelloModule-pc.so"; do
    if readelf -d "$module" | grep -E 'R(UN)?PATH'; then fail "($name) $(basename "$module") carries a run path"; fi
  done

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

# A game builds with its own warnings, and the kit's headers are included as its own (pkg-config's -I).
GAME_WARNINGS=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)

if [ -z "$BUILD" ]; then
  echo "-- the kit installed by the Debian packages"
  check_prefix system /usr
  exit 0
fi

echo "-- install"
prefix=$WORK/prefix
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Nothing installed finds its neighbours through a path of the build.
for binary in "$prefix"/bin/launcher "$prefix"/lib/*.so.* "$prefix"/lib/launcher/*.so; do
  paths=$(readelf -d "$binary" | grep -E 'R(UN)?PATH' || true)
  if [ -n "$paths" ] && grep -qv 'ORIGIN' <<<"$paths"; then fail "$binary has a run path outside the kit"; fi
done
# The install components (the Debian packages) together are the whole kit, each file in one of them.
for component in engine runtime shell dev launcher; do
  cmake --install "$BUILD" --prefix "$WORK/components/$component" --component "$component" >/dev/null
  (cd "$WORK/components/$component" && find . ! -type d) >>"$WORK/components.txt"
done
(cd "$prefix" && find . ! -type d) | sort >"$WORK/whole.txt"
sort "$WORK/components.txt" | uniq -d | sed 's/^/in two components: /' >"$WORK/components-diff.txt"
sort -u "$WORK/components.txt" | diff "$WORK/whole.txt" - >>"$WORK/components-diff.txt" ||
  { cat "$WORK/components-diff.txt" >&2; fail "the install components are not the whole kit (<: in no component)"; }
[ ! -s "$WORK/components-diff.txt" ] || { cat "$WORK/components-diff.txt" >&2; fail "a file is in two install components"; }
echo "kit: the components engine, runtime, shell, dev and launcher install the whole kit, each file once"

# The headers a game may include are free of third-party headers, and each compiles alone under the
# game's warnings.
include_dir=$prefix/include/launcher-shell
[ ! -e "$include_dir/Main/BuildSettings.h" ] || fail "the build settings' header is installed"
if grep -rlE '_INTERNAL_API|#include "[^"]*InternalExport\.h"' "$include_dir"; then fail "an installed header uses an export meant for the host and the tests"; fi
# And the converse: every shell header that marks something for games is installed.
for header in $(cd "$ROOT/shell" && grep -rlw --include='*.h' LAUNCHER_SHELL_API .); do
  [ -e "$include_dir/$header" ] || fail "shell/${header#./} marks a game's API (LAUNCHER_SHELL_API) but is not installed"
done
if grep -rq "nlohmann\|sqlite3\|openssl" "$include_dir"; then fail "an installed header includes a third-party header"; fi
(cd "$include_dir" && find . -name '*.h' | sed 's|^\./||' | sort) >"$WORK/headers.txt"
# shellcheck disable=SC2046,SC2016
xargs -P "${JOBS:-2}" -I{} sh -c 'h=$1; shift; echo "#include \"$h\"" | g++ -x c++ -fsyntax-only "$@" - 2>&1 | sed "s|^|$h: |"' \
  _ {} $(pkg-config --cflags launcher-shell) "${GAME_WARNINGS[@]}" <"$WORK/headers.txt" >"$WORK/headers.log"
[ ! -s "$WORK/headers.log" ] || { cat "$WORK/headers.log" >&2; fail "an installed header does not compile alone under ${GAME_WARNINGS[*]}"; }
echo "kit: $(wc -l <"$WORK/headers.txt") installed headers compile each alone under ${GAME_WARNINGS[*]}"

check_prefix prefix "$prefix"

# find_package's components: each brings what it needs, and a missing one is named with what
# installs it. A kit without the host is what a build machine with the libraries alone has; one
# without the shell's library is a development package without its library package.
cp -r "$prefix" "$WORK/no-host"
rm "$WORK/no-host/bin/launcher"
cp -r "$prefix" "$WORK/no-shell"
rm "$WORK"/no-shell/lib/liblauncher_shell.so.*
mkdir -p "$WORK/components-project"
cat >"$WORK/components-project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(c LANGUAGES CXX)
separate_arguments(WANT)
find_package(LauncherShell 0.1 REQUIRED ${WANT})
set(have)
foreach(target IN ITEMS Tessera::engine Tessera::runtime Launcher::shell Launcher::launcher)
  if(TARGET ${target})
    list(APPEND have ${target})
  endif()
endforeach()
message(STATUS "have: ${have}")
CMAKE
# kit|find_package's arguments after REQUIRED|what configuring prints (the line "have: ..." when it succeeds)
while IFS='|' read -r kit want expected; do
  out=$(cmake -S "$WORK/components-project" -B "$WORK/components-build" -DWANT="$want" -DCMAKE_PREFIX_PATH="$WORK/$kit" 2>&1) || true
  rm -rf "$WORK/components-build"
  # CMake wraps a failure's reason over lines, so it is matched on the output as one line.
  if [[ $expected == have:* ]]; then grep -qx -- "-- $expected" <<<"$out"; else tr -s ' \n' ' ' <<<"$out" | grep -q -- "$expected"; fi ||
    { echo "$out" >&2; fail "find_package(LauncherShell $want) in $kit: no \"$expected\""; }
done <<'CASES'
prefix||have: Tessera::engine;Tessera::runtime;Launcher::shell;Launcher::launcher
prefix|COMPONENTS engine|have: Tessera::engine
prefix|COMPONENTS shell|have: Tessera::engine;Tessera::runtime;Launcher::shell
prefix|COMPONENTS launcher|have: Launcher::launcher
prefix|COMPONENTS engine window|lacks the component window (no such component
no-host||have: Tessera::engine;Tessera::runtime;Launcher::shell
no-host|COMPONENTS shell OPTIONAL_COMPONENTS launcher|have: Tessera::engine;Tessera::runtime;Launcher::shell
no-host|COMPONENTS launcher|lacks the component launcher (no .*/bin/launcher: install the Debian package launcher-shell
no-shell|COMPONENTS runtime|have: Tessera::engine;Tessera::runtime
no-shell|COMPONENTS shell|lacks the component shell (no .*/lib/liblauncher_shell.so.0.1: install the Debian package liblauncher-shell0.1
CASES
echo "kit: find_package's components bring what they need and name what is missing"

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

