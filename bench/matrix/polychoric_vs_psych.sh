#!/usr/bin/env bash
# polychoric_vs_psych.sh [BUILD_DIR]: the whole tetrachoric-matrix command
# against psych's polychoric() (Debian's r-cran-psych) on the same CSV of
# 100 five-category items by 2,000 respondents, complete and with 10%
# missing, in one run (target: at least 200 times faster).  psych runs on
# every core (its mc.cores option); the command on one thread and on every
# core.  psych's time is that of its call alone (R's start-up and reading
# not counted); the command's that of the whole process, start-up, reading
# and writing a new file included.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build-bench}")
for program in generate_items tetrachoric-matrix; do
  [[ -x $build/$program ]] || { echo "no $build/$program: run make bench first" >&2; exit 1; }
done
Rscript -e 'library(psych)' >/dev/null 2>&1 || { echo "R's psych is not installed (r-cran-psych)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cores=$(nproc)
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timer=$here/../peers/time_command.py

echo "psych $(Rscript -e 'cat(format(packageVersion("psych")))') on $cores cores (mc.cores)"
rounds=3
for missing in 0 0.1; do
  data=$work/ordinal_$missing.csv
  "$build/generate_items" 2000 100 "$missing" 7 5 >"$data"
  echo "== 100 five-category items x 2000 respondents, missing rate $missing"
  # psych and the command take turns, so that a change in the machine's
  # speed during the run touches both alike.
  psych_times=() one_times=() all_times=()
  for round in $(seq "$rounds"); do
    psych_times+=("$(Rscript "$here/psych_polychoric.R" "$data" 1 "$cores" 2>/dev/null | tail -1)")
    one_times+=("$("$timer" 9 "$work/out.csv" "$build/tetrachoric-matrix" -q --threads 1 -o "$work/out.csv" "$data")")
    all_times+=("$("$timer" 9 "$work/out.csv" "$build/tetrachoric-matrix" -q -o "$work/out.csv" "$data")")
    echo "round $round: psych ${psych_times[-1]} s, tetrachoric-matrix ${one_times[-1]} s on 1 thread," \
         "${all_times[-1]} s on $cores"
  done
  psych=$(printf '%s\n' "${psych_times[@]}" | median)
  one=$(printf '%s\n' "${one_times[@]}" | median)
  all=$(printf '%s\n' "${all_times[@]}" | median)
  awk -v p="$psych" -v o="$one" -v a="$all" -v c="$cores" 'BEGIN {
    printf "psych polychoric(): median %s s; whole command: %s s on 1 thread, %s s on %d\n", p, o, a, c
    printf "whole command: %.0f times faster than psych on 1 thread, %.0f on %d (target 200)\n", p / o, p / a, c }'
done
