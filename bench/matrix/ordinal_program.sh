#!/usr/bin/env bash
# ordinal_program.sh [BUILD_DIR]: tetrachoric-matrix on CSV files of 1,000
# five-category items by 100,000 respondents (about 200 MB), complete and
# with 10% missing: the wall time of the whole command (target 5 s with
# every core), its breakdown into reading, counting, estimating and writing,
# and its peak resident memory (target 300 MB), the median run of three;
# then the same on two cores (taskset -c 0,1, --threads 2).
set -euo pipefail
build=$(realpath "${1:-build-bench}")
for program in generate_items tetrachoric-matrix; do
  [[ -x $build/$program ]] || { echo "no $build/$program: run make bench first" >&2; exit 1; }
done
work=${MATRIX_BENCH_DIR:-$(mktemp -d)}
[[ -n ${MATRIX_BENCH_DIR:-} ]] || trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work"

run() {  # the median of three runs of the command with these arguments first
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    timings=$("$@" -q --timings -o "$work/out.csv" "$data" 2>&1)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v t="$timings" 'BEGIN { printf "%.3f s total; %s\n", e - s, t }'
  done | sort -g | sed -n 2p
}

for missing in 0 0.1; do
  data=$work/ordinal_1000x100000_$missing.csv
  [[ -s $data ]] || "$build/generate_items" 100000 1000 "$missing" 11 5 >"$data"
  echo "== tetrachoric-matrix, 1000 five-category items x 100000 respondents, missing rate $missing" \
       "($(($(stat -c %s "$data") / 1000000)) MB)"
  echo "all $(nproc) cores: $(run "$build/tetrachoric-matrix")"
  echo "2 cores:        $(run taskset -c 0,1 "$build/tetrachoric-matrix" --threads 2)"
done
