#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each once, printing the lines that compare a figure with
# its anchor and its goal; the Google Benchmark tables go to build/bench/results/NAME.txt.
# `bench.sh NAME...` runs only those (crc32, render, ...). Pinning to one core steadies the
# single-threaded figures: `taskset -c 2 scripts/bench.sh`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

require_packages "${BUILD_PACKAGES[@]}"
BENCH_DIR=${BENCH_DIR:-$ROOT/build/bench}
configure_and_build "$BENCH_DIR" -DCMAKE_BUILD_TYPE=Release -DTESSERA_TESTS=OFF -DTESSERA_BENCH=ON
mkdir -p "$BENCH_DIR/results"
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(cd "$BENCH_DIR/bin" && ls ./*_bench | sed 's|^\./||; s|_bench$||')
for name in "${names[@]}"; do
  program=$BENCH_DIR/bin/${name}_bench
  [ -x "$program" ] || { echo "no benchmark named $name (in $BENCH_DIR/bin)" >&2; exit 2; }
  echo "== $name"
  "$program" >"$BENCH_DIR/results/$name.txt" 2>&1 || { tail -n 20 "$BENCH_DIR/results/$name.txt"; exit 1; }
  grep -i "goal" "$BENCH_DIR/results/$name.txt" || echo "(no goal lines; see $BENCH_DIR/results/$name.txt)"
done
