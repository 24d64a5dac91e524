#!/usr/bin/env bash
# Builds the launcher and runs the bundled sample app; arguments go to `launcher run`
# (for example --frames 60). Installs missing Debian packages when run as root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

require_packages "${BUILD_PACKAGES[@]}"
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
configure_and_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTESSERA_TESTS=OFF -DTESSERA_BENCH=OFF
exec "$BUILD_DIR/bin/launcher" run "$@"
