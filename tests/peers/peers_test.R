# tetrachoric-matrix against R's psych, lavaan and polycor on simulated
# data, with the options that the README's table "Coming from psych or
# lavaan" names for each peer call.
#
#   Rscript peers_test.R TETRACHORIC_MATRIX WORK_DIR
#
# Exits 0 when every pair agrees within the peer's tolerance, 1 otherwise,
# and 77 (skipped) when a peer package is not installed.  The tolerances:
# lavaan 1e-6 (it solves the same likelihood to its own convergence
# criterion), psych 1e-4 (its optimiser stops earlier), polycor 2e-4 (the
# tolerance of its optimiser, optimise()).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript peers_test.R TETRACHORIC_MATRIX WORK_DIR")
command <- args[1]
work <- args[2]
dir.create(work, showWarnings = FALSE, recursive = TRUE)

for (peer in c("psych", "lavaan", "polycor")) {
  if (!requireNamespace(peer, quietly = TRUE)) {
    cat(sprintf("skipped: the R package %s is not installed (Debian: r-cran-%s)\n", peer, peer))
    quit(status = 77)
  }
}

# Binary items of one factor; threshold tau[j] on item j's latent
# variable, 10% of the responses missing at random.
simulate <- function(n, loading, tau, seed) {
  set.seed(seed)
  f <- rnorm(n)
  x <- sapply(seq_along(tau), function(j)
    as.integer(loading[j] * f + sqrt(1 - loading[j]^2) * rnorm(n) > tau[j]))
  x[matrix(runif(length(x)) < 0.1, nrow(x))] <- NA
  colnames(x) <- paste0("q", seq_along(tau))
  x
}

# The command's matrix of x with the given options.
matrix_of <- function(x, options) {
  file <- file.path(work, "items.csv")
  write.csv(x, file, row.names = FALSE, quote = FALSE, na = "")
  out <- system2(command, c("--quiet", options, file), stdout = TRUE)
  status <- attr(out, "status")
  if (!is.null(status)) stop(sprintf("%s %s ended with status %d", command, paste(options, collapse = " "), status))
  as.matrix(read.csv(text = out, row.names = 1))
}

has_empty_cell <- function(x) {
  k <- ncol(x)
  e <- matrix(FALSE, k, k)
  for (i in 1:k) for (j in 1:k)
    if (i != j) e[i, j] <- any(table(factor(x[, i], 0:1), factor(x[, j], 0:1)) == 0)
  e
}

polychor_matrix <- function(x) {
  k <- ncol(x)
  m <- diag(k)
  for (i in 1:(k - 1)) for (j in (i + 1):k)
    m[i, j] <- m[j, i] <- polycor::polychor(x[, i], x[, j])
  m
}

lavcor_matrix <- function(x) {
  d <- as.data.frame(lapply(as.data.frame(x), ordered))
  unclass(lavaan::lavCor(d, missing = "pairwise"))
}

psych_matrix <- function(x, ...) {
  # smooth = FALSE: psych smooths a matrix that is not positive definite,
  # which changes every entry; the command's --smooth is another method.
  # It also prints empty lines and a note per corrected cell: kept out.
  invisible(utils::capture.output(
    r <- suppressWarnings(suppressMessages(psych::tetrachoric(x, smooth = FALSE, ...)$rho))))
  r
}

failures <- 0
check <- function(data_name, peer_call, options, peer, ours, tolerance, pairs = NULL) {
  d <- abs(unname(ours) - unname(peer))
  if (!is.null(pairs)) d <- d[pairs]
  worst <- max(d)
  ok <- is.finite(worst) && worst <= tolerance
  cat(sprintf("%-5s %-42s %-42s largest difference %.2g (tolerance %g)%s\n", data_name, peer_call,
              paste(options, collapse = " "), worst, tolerance, if (ok) "" else "  FAILED"))
  if (!ok) failures <<- failures + 1
}

global <- c("--thresholds", "global")
replace <- c("--zero-cells", "replace")

# No empty cell in any pair: the zero-cell rules do not matter.
full <- simulate(800, c(0.8, 0.7, 0.6, 0.5, 0.7, 0.4, 0.6, 0.3),
                 c(-1.0, -0.5, 0, 0.3, 0.8, 1.0, -0.2, 0.5), seed = 20261225)
stopifnot(!any(has_empty_cell(full)))
ours <- matrix_of(full, character())
ours_global <- matrix_of(full, global)
check("full", "psych tetrachoric(x)", global, psych_matrix(full), ours_global, 1e-4)
check("full", "psych tetrachoric(x, correct = 0)", global, psych_matrix(full, correct = 0), ours_global, 1e-4)
check("full", "psych tetrachoric(x, global = FALSE)", character(), psych_matrix(full, global = FALSE), ours, 1e-4)
check("full", "lavaan lavCor(x)", global, lavcor_matrix(full), ours_global, 1e-6)
check("full", "polycor polychor(x[, i], x[, j])", character(), polychor_matrix(full), ours, 2e-4)

# Two items with rare ones: several pairs have an empty cell.
sparse <- simulate(600, c(0.8, 0.7, 0.6, 0.5, 0.9, 0.9), c(-1.0, -0.5, 0, 0.3, 1.2, 2.2), seed = 2026)
empty <- has_empty_cell(sparse)
stopifnot(sum(empty) >= 4)
check("empty", "psych tetrachoric(x)", c(global, replace), psych_matrix(sparse),
      matrix_of(sparse, c(global, replace)), 1e-4)
check("empty", "psych tetrachoric(x, global = FALSE)", replace, psych_matrix(sparse, global = FALSE),
      matrix_of(sparse, replace), 1e-4)
check("empty", "lavaan lavCor(x)", global, lavcor_matrix(sparse), matrix_of(sparse, global), 1e-6)
# polychor corrects no empty cell (its estimate runs to the boundary): the
# pairs without one.
check("empty", "polycor polychor(x[, i], x[, j]), no empty cell", character(), polychor_matrix(sparse),
      matrix_of(sparse, character()), 2e-4, pairs = !empty)

quit(status = if (failures == 0) 0 else 1)
