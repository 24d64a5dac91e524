#!/usr/bin/env bash
# Builds everything and runs every test. Installs missing Debian packages when run as root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

require_packages "${BUILD_PACKAGES[@]}"
BUILD_DIR=${BUILD_DIR:-$ROOT/build/test}
configure_and_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
ctest --test-dir "$BUILD_DIR" "${CTEST_OPTIONS[@]}" -j "$JOBS"
