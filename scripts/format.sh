#!/usr/bin/env bash
# The house style, kept by clang-format (.clang-format at the root): `format.sh` formats every C and
# C++ file git tracks, in place; `format.sh --check` changes nothing and fails naming the first places
# in each file that differ.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

require_packages clang-format
FORMAT=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git -C "$ROOT" ls-files '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
cd "$ROOT"
if [ "${1:-}" != "--check" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$JOBS" -n 16 "$FORMAT" -i
  exit 0
fi
# --dry-run names each place that differs; any place fails the check.
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$JOBS" -n 16 "$FORMAT" --dry-run --Werror --ferror-limit=3; then
  echo "files above differ from the house style; scripts/format.sh formats them" >&2
  exit 1
fi
echo "all ${#files[@]} files in the house style"
