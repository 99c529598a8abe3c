#!/usr/bin/env bash
# compare.sh [BUILD_DIR]: tetrachoric-matrix and the library's matrix call
# against psych's tetrachoric() (Debian's r-cran-psych) on the same data in
# the same run: 100 items by 2,000 respondents, complete and with 10%
# missing.  Not part of `make test`; BUILD_DIR is a benchmark build
# (`make bench` makes build-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build-bench}")
for program in generate_items library_matrix_timer tetrachoric-matrix; do
  [[ -x $build/$program ]] || { echo "no $build/$program: run make bench first" >&2; exit 1; }
done
Rscript -e 'library(psych)' >/dev/null 2>&1 || { echo "R's psych is not installed (r-cran-psych)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "psych $(Rscript -e 'cat(format(packageVersion("psych")))'), mc.cores $(Rscript -e 'cat(getOption("mc.cores", 2L))')"
rounds=5
for missing in 0 0.1; do
  data=$work/items_$missing.csv
  "$build/generate_items" 2000 100 "$missing" 7 >"$data"
  echo "== 100 items x 2000 respondents, missing rate $missing"
  library=$("$build/library_matrix_timer" "$data" 21 | tee /dev/stderr | tail -1)
  # psych and the whole command take turns, so that a change in the
  # machine's speed during the run touches both alike: each round one psych
  # call, then the median of nine runs of the command (start-up, reading and
  # writing a new file included).
  psych_times=() command_times=()
  for round in $(seq "$rounds"); do
    psych_times+=("$(Rscript "$here/psych_matrix.R" "$data" 1 2>/dev/null | tail -1)")
    command_times+=("$("$here/time_command.py" 9 "$work/out.csv" "$build/tetrachoric-matrix" -q -o "$work/out.csv" "$data")")
    echo "round $round: psych ${psych_times[-1]} s, tetrachoric-matrix ${command_times[-1]} s"
  done
  psych=$(printf '%s\n' "${psych_times[@]}" | median)
  command=$(printf '%s\n' "${command_times[@]}" | median)
  echo "psych tetrachoric(): median $psych s; tetrachoric-matrix, whole command: median $command s"
  awk -v p="$psych" -v l="$library" -v c="$command" 'BEGIN {
    printf "library call: %.0f times faster than psych (target 1000)\n", p / l
    printf "whole command: %.0f times faster than psych (target 200)\n", p / c }'
done
