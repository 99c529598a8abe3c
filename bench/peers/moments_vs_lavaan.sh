#!/usr/bin/env bash
# moments_vs_lavaan.sh [BUILD_DIR]: the full Gamma of 60 binary items by
# 10,000 respondents from lavaan (a WLSMV fit's gamma, one core, R's own
# threads) and from moments() (every core) on the same data in the same
# run, and their ratio (the target: at least 200).  Needs Debian's
# r-cran-lavaan; BUILD_DIR is a benchmark build (`make bench`).
set -euo pipefail
build=$(realpath "${1:-build-bench}")
for program in generate_items moments_timer; do
  [[ -x $build/$program ]] || { echo "no $build/$program: run make bench first" >&2; exit 1; }
done
Rscript -e 'library(lavaan)' >/dev/null 2>&1 || { echo "R's lavaan is not installed (r-cran-lavaan)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
"$build/generate_items" 10000 60 0 11 >"$work/items.csv"
ours=$("$build/moments_timer" "$work/items.csv" 5 | sed -n 's/^seconds //p')
theirs=$(Rscript -e '
  suppressMessages(library(lavaan))
  d <- read.csv(commandArgs(TRUE)[1])
  model <- paste("f =~", paste(names(d), collapse = " + "))
  t <- system.time(g <- lavInspect(cfa(model, data = d, ordered = names(d), estimator = "WLSMV"), "gamma"))
  cat(t[["elapsed"]])' "$work/items.csv")
echo "lavaan $(Rscript -e 'cat(format(packageVersion("lavaan")))'): ${theirs} s (model fit and Gamma); moments(): ${ours} s"
awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "moments() is %.0f times faster (at least 200)\n", a / b }'
