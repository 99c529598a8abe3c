# tetrachoric-matrix against R's psych, lavaan and polycor on simulated
# data, with the options that the README's table "Coming from psych or
# lavaan" names for each peer call.
#
#   Rscript peers_test.R TETRACHORIC_MATRIX WORK_DIR
#
# Exits 0 when every pair agrees within the peer's tolerance, 1 otherwise,
# and 77 (skipped) when a peer package is not installed.  The tolerances:
# lavaan 1e-6 (it solves the same likelihood to its own convergence
# criterion; thresholds 1e-8), psych 1e-4 (its optimiser stops earlier),
# polycor 2e-4 (the tolerance of its optimiser, optimise()).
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

# Ordinal items of one factor: item j's latent variable cut at cuts[[j]],
# 10% of the responses missing at random.
simulate_ordinal <- function(n, loading, cuts, seed) {
  set.seed(seed)
  f <- rnorm(n)
  x <- sapply(seq_along(loading), function(j)
    findInterval(loading[j] * f + sqrt(1 - loading[j]^2) * rnorm(n), cuts[[j]]) + 1L)
  x[matrix(runif(length(x)) < 0.1, nrow(x))] <- NA
  colnames(x) <- paste0("q", seq_along(loading))
  x
}

polychor_two_step <- function(x) {
  k <- ncol(x)
  m <- diag(k)
  for (i in 1:(k - 1)) for (j in (i + 1):k)
    m[i, j] <- m[j, i] <- polycor::polychor(x[, i], x[, j], ML = FALSE)
  m
}

psych_polychoric <- function(x) {
  invisible(utils::capture.output(
    r <- suppressWarnings(suppressMessages(psych::polychoric(x, smooth = FALSE)$rho))))
  r
}

# Five categories each (psych keeps its global thresholds only when every
# item has as many), some with rare extremes, so that tables have empty
# cells; then items of three to five categories.
loadings <- c(0.8, 0.7, 0.6, 0.5, 0.7, 0.4)
five <- list(c(-1.5, -0.5, 0.5, 1.5), c(-1, 0, 1, 2.5), c(-0.5, 0.3, 1, 2), c(-2, -1, 0, 0.7),
             c(0, 1, 1.5, 2.2), c(-1.2, -0.2, 0.6, 1.4))
likert <- simulate_ordinal(1000, loadings, five, seed = 20261226)
with_empty_cell <- 0
for (i in 1:5) for (j in (i + 1):6)
  with_empty_cell <- with_empty_cell + any(table(factor(likert[, i], 1:5), factor(likert[, j], 1:5)) == 0)
stopifnot(with_empty_cell >= 5)
ours_global <- matrix_of(likert, global)
check("five", "psych polychoric(x)", global, psych_polychoric(likert), ours_global, 1e-4)
check("five", "lavaan lavCor(x, ordered)", global, lavcor_matrix(likert), ours_global, 1e-6)
check("five", "polycor polychor(x[, i], x[, j], ML = FALSE)", character(), polychor_two_step(likert),
      matrix_of(likert, character()), 2e-4)
mixed_cuts <- five
mixed_cuts[[2]] <- c(-1, 0, 1)
mixed_cuts[[5]] <- c(0, 1)
mixed <- simulate_ordinal(1000, loadings, mixed_cuts, seed = 2027)
check("mixed", "lavaan lavCor(x, ordered)", global, lavcor_matrix(mixed), matrix_of(mixed, global), 1e-6)
check("mixed", "polycor polychor(x[, i], x[, j], ML = FALSE)", character(), polychor_two_step(mixed),
      matrix_of(mixed, character()), 2e-4)

# The items' thresholds, named as lavaan names them.
thresholds_file <- file.path(work, "thresholds.csv")
write.csv(mixed, file.path(work, "items.csv"), row.names = FALSE, quote = FALSE, na = "")
status <- system2(command, c("--quiet", "--item-thresholds", thresholds_file, "-o", file.path(work, "m.csv"),
                             file.path(work, "items.csv")))
if (status != 0) stop("the thresholds run ended with status ", status)
ours_th <- read.csv(thresholds_file)
lavaan_th <- lavaan::lavCor(as.data.frame(lapply(as.data.frame(mixed), ordered)), missing = "pairwise",
                            output = "th")
same_labels <- identical(as.character(ours_th$label), names(lavaan_th))
check("mixed", "lavaan lavCor(x, output = \"th\")", "--item-thresholds",
      if (same_labels) unname(lavaan_th) else NA, if (same_labels) ours_th$threshold else NA, 1e-8)

quit(status = if (failures == 0) 0 else 1)
