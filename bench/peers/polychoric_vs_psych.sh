#!/usr/bin/env bash
# polychoric_vs_psych.sh [BUILD_DIR]: the polychoric matrix of 100
# five-category items by 2,000 respondents from psych's polychoric (its
# defaults: global thresholds, correct = 0.5, smoothing; mc.cores set to
# every core, the pairs spread over forked R processes) and from the
# library (1 thread and every core, with the options that agree with
# those: see ordinal_matrix_timer.cpp) on the same data in the same run,
# and their ratio (the
# target: at least 1,000 with every core).  Both are timed around the call
# alone, the file already read.  Needs Debian's r-cran-psych; BUILD_DIR is a
# benchmark build (`make bench`).
set -euo pipefail
build=$(realpath "${1:-build-bench}")
[[ -x $build/ordinal_matrix_timer ]] || { echo "no $build/ordinal_matrix_timer: run make bench first" >&2; exit 1; }
Rscript -e 'library(psych)' >/dev/null 2>&1 || { echo "R's psych is not installed (r-cran-psych)" >&2; exit 1; }
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
"$build/ordinal_matrix_timer" generate 2000 100 5 3 >"$work/items.csv"
one=$("$build/ordinal_matrix_timer" time "$work/items.csv" 5 1 | sed -n 's/^seconds //p')
all=$("$build/ordinal_matrix_timer" time "$work/items.csv" 5 0 | sed -n 's/^seconds //p')
theirs=$(Rscript -e '
  suppressPackageStartupMessages(library(psych))
  args <- commandArgs(TRUE)
  options(mc.cores = as.integer(args[2]))
  x <- as.matrix(read.csv(args[1]))
  t <- system.time(r <- polychoric(x))
  cat(t[["elapsed"]])' "$work/items.csv" "$cores")
echo "psych $(Rscript -e 'cat(format(packageVersion("psych")))') polychoric, mc.cores $cores: ${theirs} s;" \
     "the library: ${one} s on 1 thread, ${all} s on $cores"
awk -v a="$theirs" -v b="$one" -v c="$all" \
  'BEGIN { printf "the library is %.0f times faster on 1 thread, %.0f times on every core (at least 1,000)\n", a / b, a / c }'
