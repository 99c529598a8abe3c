#!/usr/bin/env bash
# whole_program.sh [BUILD_DIR]: tetrachoric-matrix on CSV files of 1,000
# items by 100,000 respondents (about 200 MB), complete and with 10%
# missing: the wall time of the whole command (target 2.5 s), its
# breakdown into reading, counting, estimating and writing, and its peak
# resident memory (target 150 MB), the median run of five.
set -euo pipefail
build=$(realpath "${1:-build-bench}")
for program in generate_items tetrachoric-matrix; do
  [[ -x $build/$program ]] || { echo "no $build/$program: run make bench first" >&2; exit 1; }
done
work=${MATRIX_BENCH_DIR:-$(mktemp -d)}
[[ -n ${MATRIX_BENCH_DIR:-} ]] || trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work"

for missing in 0 0.1; do
  data=$work/items_1000x100000_$missing.csv
  [[ -s $data ]] || "$build/generate_items" 100000 1000 "$missing" 11 >"$data"
  echo "== tetrachoric-matrix, 1000 items x 100000 respondents, missing rate $missing ($(($(stat -c %s "$data") / 1000000)) MB)"
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    timings=$("$build/tetrachoric-matrix" -q --timings -o "$work/out.csv" "$data" 2>&1)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v t="$timings" 'BEGIN { printf "%.3f s total; %s\n", e - s, t }'
  done | sort -g | sed -n 3p
done
