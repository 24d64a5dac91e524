#!/usr/bin/env bash
# The Debian packages as a user meets them: built from a copy of the source tree with
# dpkg-buildpackage, checked by lintian, then installed with `apt-get install ./*.deb` into a scratch
# root, where the example module is built against them, packed and run (tests/kit/check-kit.sh
# --system). Then the JVM and SDL2 are removed from that root, and the example is built and packed
# once more, as on a build machine that only packs modules.
#
# The scratch root is this machine's own system seen through a copy-on-write overlay: apt and dpkg
# run in it as on the real one (maintainer scripts, triggers), with what the packages need already
# there, while every change lands in a scratch folder and the real system stays as it was.
#   tests/kit/check-packages.sh            (as root: it mounts the overlay)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
JOBS=${JOBS:-2}
WORK=$(mktemp -d)
SCRATCH=$WORK/root
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "packages: $*" >&2; exit 1; }
elapsed_since() { local ms=$((($(date +%s%N) - $1) / 1000000)); printf '%d.%03d s' $((ms / 1000)) $((ms % 1000)); }
in_root() { chroot "$SCRATCH" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LANG=C.UTF-8 JOBS="$JOBS" \
  DEBIAN_FRONTEND=noninteractive "$@"; }

[ "$(id -u)" -eq 0 ] || fail "run as root: the scratch root is an overlay mount"

echo "-- dpkg-buildpackage"
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
source_dir=$WORK/build/launcher-shell-${version%-*}
mkdir -p "$source_dir"
# The tracked files as they are in the work tree (a source tarball has no build folders).
git -C "$ROOT" ls-files -z --cached --others --exclude-standard | (cd "$ROOT" && tar --null -T - -cf -) | tar -xf - -C "$source_dir"
start=$(date +%s%N)
# The test suite ran on these sources before this stage, so the package build skips it.
(cd "$source_dir" && DEB_BUILD_OPTIONS="nocheck parallel=$JOBS" dpkg-buildpackage -b -uc -us -Pnocheck) \
  >"$WORK/build.log" 2>&1 || { tail -n 40 "$WORK/build.log" >&2; fail "dpkg-buildpackage failed"; }
echo "packages: built in $(elapsed_since "$start"):" "$(cd "$WORK/build" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')"

echo "-- lintian"
status=0
lintian --display-info --fail-on error,warning "$WORK"/build/*.changes >"$WORK/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$WORK/lintian.txt" || true
count() { grep -c "^$1: " "$WORK/lintian.txt" || true; }
echo "lintian $(lintian --version | awk '{print $2}'): $(count E) errors, $(count W) warnings, $(count I) infos" \
  "on $(find "$WORK/build" -name '*.deb' | wc -l) packages"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"

echo "-- apt-get install ./*.deb in a scratch root"
mkdir -p "$WORK/upper" "$WORK/overlay" "$SCRATCH"
mount -t overlay overlay -o "lowerdir=/,upperdir=$WORK/upper,workdir=$WORK/overlay" "$SCRATCH" && mounts+=("$SCRATCH")
mount -t proc proc "$SCRATCH/proc" && mounts+=("$SCRATCH/proc")
mount -t tmpfs tmpfs "$SCRATCH/tmp" && mounts+=("$SCRATCH/tmp")
# Its own device files, not the machine's.
mount -t tmpfs -o mode=755 tmpfs "$SCRATCH/dev" && mounts+=("$SCRATCH/dev")
for device in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$device"
  mknod -m 666 "$SCRATCH/dev/$name" c "$major" "$minor"
done
# Whatever an earlier run or another user left installed of these packages goes first.
packages=$(cd "$WORK/build" && ls ./*.deb | sed 's|^\./||; s|_.*||')
# shellcheck disable=SC2086
in_root dpkg --purge $packages >/dev/null 2>&1 || true
mkdir -p "$SCRATCH/tmp/debs" "$SCRATCH/tmp/src/tests" "$SCRATCH/tmp/src/examples"
cp "$WORK"/build/*.deb "$SCRATCH/tmp/debs/"
cp -r "$ROOT/tests/kit" "$SCRATCH/tmp/src/tests/"
cp -r "$ROOT/examples/hello-module" "$SCRATCH/tmp/src/examples/"
start=$(date +%s%N)
(cd "$SCRATCH/tmp/debs" && in_root sh -c 'cd /tmp/debs && apt-get install -y ./*.deb') >"$WORK/apt.log" 2>&1 ||
  { cat "$WORK/apt.log" >&2; fail "apt-get install ./*.deb failed"; }
echo "packages: apt-get install ./*.deb in $(elapsed_since "$start")"
grep -q 'Processing triggers for libc-bin' "$WORK/apt.log" || { cat "$WORK/apt.log" >&2; fail "the libraries' ldconfig trigger did not run"; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# Read whole first: grep -q stops at the first match, and under pipefail the writer's broken pipe
# would fail the check.
cache=$(in_root ldconfig -p)
grep -Eq "^\s*libtessera_engine\.so\.0\.1 .*=> (/usr)?/lib/$multiarch/libtessera_engine\.so\.0\.1$" <<<"$cache" ||
  fail "the dynamic loader's cache lacks the engine"
in_root bash /tmp/src/tests/kit/check-kit.sh --system

echo "-- a build machine: the JVM and SDL2 removed"
# apt says what removing them takes with it (none of these packages), and dpkg removes them alone:
# other software of this machine that needs them has maintainer scripts that need more than a
# scratch root has.
in_root apt-get -s purge openjdk-17-jre-headless libsdl2-2.0-0 >"$WORK/purge.log" 2>&1 ||
  { cat "$WORK/purge.log" >&2; fail "apt cannot remove the JVM and SDL2"; }
for package in $packages; do
  if grep -q "^Purg $package[ :]" "$WORK/purge.log"; then fail "removing the JVM and SDL2 would remove $package"; fi
done
in_root dpkg --purge --force-depends openjdk-17-jre-headless libsdl2-2.0-0 >>"$WORK/purge.log" 2>&1 ||
  { cat "$WORK/purge.log" >&2; fail "removing the JVM and SDL2 failed"; }
if in_root dpkg-query -W -f='${Status}\n' openjdk-17-jre-headless 2>/dev/null | grep -q 'ok installed'; then fail "the JVM is still there"; fi
in_root sh -c 'cp -r /tmp/src/examples/hello-module /tmp/builder && cd /tmp/builder &&
  cmake -S . -B build -G Ninja >/dev/null && cmake --build build >/dev/null &&
  launcher pack --module build/modules/HelloModule.so --out app/Resources' >"$WORK/builder.log" 2>&1 ||
  { cat "$WORK/builder.log" >&2; fail "the example did not build and pack without the JVM and SDL2"; }
# The JVM is opened when a game first calls Java, so the sample app still boots.
in_root sh -c 'cd /tmp && XDG_STATE_HOME=/tmp/state launcher run --frames 3' >"$WORK/sample.log" 2>&1 ||
  { cat "$WORK/sample.log" >&2; fail "the sample app did not run without the JVM and SDL2"; }
grep -q "StartGame: the game has started" "$WORK/sample.log" || { cat "$WORK/sample.log" >&2; fail "the sample app did not start"; }
echo "packages: none of them needs the JVM or SDL2 installed; without them the example builds and packs, and the sample app runs"
