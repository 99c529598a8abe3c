#!/bin/sh
# package_vs_psych.sh [BUILD_DIR]: the R package against psych in the same
# R session (package_vs_psych.R).  The package is assembled from the tree
# and installed into BUILD_DIR/r-lib (default build-bench), so that the
# figures are those of this checkout's sources.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build-bench}
mkdir -p "$build/r-lib"
build=$(cd "$build" && pwd)
Rscript -e 'quit(status = !requireNamespace("psych", quietly = TRUE) || !requireNamespace("Rcpp", quietly = TRUE))' ||
  { echo "R with Rcpp and psych is needed (r-base-dev, r-cran-rcpp, r-cran-psych)" >&2; exit 1; }
"$root/tools/assemble-r-package" "$build/r-package/tetrachoric"
MAKEFLAGS=-j${JOBS:-3} R CMD INSTALL --no-docs --no-multiarch -l "$build/r-lib" \
  "$build/r-package/tetrachoric" >"$build/r-package/install.log" 2>&1 ||
  { tail -n 40 "$build/r-package/install.log"; exit 1; }
R_LIBS="$build/r-lib" Rscript "$here/package_vs_psych.R"
