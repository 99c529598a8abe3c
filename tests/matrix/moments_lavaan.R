# Gamma and the WLSMV hand-off against lavaan: Rscript moments_lavaan.R DUMP
# where DUMP is the moments_dump program.  Exit 77 (skipped) without
# lavaan or mvtnorm, 1 on a difference.
#
# Simulated binary items (two factors, thresholds out to 2.8 so that some
# pairs have an empty cell, 3% missing responses): lavaan's Gamma of a
# WLSMV fit (lavInspect "gamma", listwise) against the library's, element
# by element within 1e-6 sqrt(G_ii G_jj) and 1e-6 relative on the
# diagonal; then the same two-factor model fitted by lavaan from the raw
# data and from the library's statistics alone (sample.cov, sample.th with
# th.idx, NACOV, WLS.V, sample.nobs): estimates and standard errors within
# 1e-6, the same scaled chi-square.  Then ordinal and mixed items (2 to 5
# categories, a sparse category so that some tables have empty cells):
# their Gamma against lavaan's within the same bounds.  Needs lavaan and
# mvtnorm (Debian's r-cran-lavaan, r-cran-mvtnorm).
for (p in c("lavaan", "mvtnorm"))
  if (!suppressMessages(requireNamespace(p, quietly = TRUE))) {
    cat("SKIPPED: R package", p, "is not installed\n"); quit(status = 77)
  }
suppressMessages(library(lavaan))
dump <- commandArgs(TRUE)[1]
failed <- FALSE
check <- function(ok, what) {
  cat(if (ok) "ok  " else "FAIL", what, "\n")
  if (!ok) failed <<- TRUE
}

set.seed(20261225)
N <- 2000; p <- 10
L <- cbind(c(rep(0.7, 5), rep(0, 5)), c(rep(0, 5), rep(0.6, 5)))
S <- L %*% matrix(c(1, 0.4, 0.4, 1), 2) %*% t(L); diag(S) <- 1
Z <- mvtnorm::rmvnorm(N, sigma = S)
tau <- c(-1.2, -0.4, 0, 0.6, 2.8, -0.8, 0.2, 0.9, 1.4, 2.6)
D <- as.data.frame(sapply(seq_len(p), function(j) as.integer(Z[, j] > tau[j])))
names(D) <- paste0("x", seq_len(p))
for (j in seq_len(p)) D[sample(N, N * 0.03), j] <- NA
# The library's moments of a data frame of items coded 0, 1, ...: N, the
# statistics (label, value) and Gamma.
library_moments <- function(D) {
  csv <- tempfile(fileext = ".csv")
  write.csv(D, csv, row.names = FALSE, na = "")
  out <- system2(dump, csv, stdout = TRUE)
  # The statistics' lines have two fields, Gamma's rows one per statistic.
  q <- sum(lengths(strsplit(out[-(1:2)], " ")) == 2)
  stats <- read.table(text = out[3:(2 + q)], col.names = c("label", "value"))
  G <- as.matrix(read.table(text = out[(3 + q):length(out)]))
  dimnames(G) <- list(stats$label, stats$label)
  list(n = as.integer(sub("^N ", "", out[1])), stats = stats, G = G)
}

# Gamma against lavaan's, element by element and on the diagonal.
compare_gamma <- function(G, fit, stats, what) {
  G.lav <- lavInspect(fit, "gamma")
  check(identical(rownames(G.lav), stats$label), paste(what, "the labels and their order are lavaan's"))
  d <- sqrt(diag(G.lav))
  scaled <- max(abs(G - G.lav) / outer(d, d))
  check(scaled <= 1e-6, sprintf("%s Gamma within 1e-6 sqrt(Gii Gjj): %.3g", what, scaled))
  diagonal <- max(abs(diag(G) - diag(G.lav)) / diag(G.lav))
  check(diagonal <= 1e-6, sprintf("%s Gamma's diagonal within 1e-6 relative: %.3g", what, diagonal))
  check(isSymmetric(G, tol = 0), paste(what, "Gamma is symmetric"))
}

lib <- library_moments(D)
n <- lib$n; stats <- lib$stats; G <- lib$G

model <- "f1 =~ x1 + x2 + x3 + x4 + x5
          f2 =~ x6 + x7 + x8 + x9 + x10"
raw <- cfa(model, data = D, ordered = names(D), estimator = "WLSMV")
check(n == lavInspect(raw, "nobs"), sprintf("listwise N %d", n))
zero <- lavInspect(raw, "zero.cell.tables")
check(length(zero) > 0, "some pairs have an empty cell")
compare_gamma(G, raw, stats, "binary:")

th <- stats$value[seq_len(p)]
names(th) <- stats$label[seq_len(p)]
attr(th, "th.idx") <- seq_len(p)
R <- diag(p)
R[lower.tri(R)] <- stats$value[-seq_len(p)]
R[upper.tri(R)] <- t(R)[upper.tri(R)]
dimnames(R) <- list(names(D), names(D))
W <- diag(1 / diag(G))
# From the raw fit's estimates, so that both fits end where the same
# optimizer's tolerance lets them.
summary <- cfa(model, sample.cov = R, sample.th = th, NACOV = G, WLS.V = W,
               sample.nobs = n, estimator = "WLSMV", ordered = names(D), start = raw)
a <- parameterEstimates(raw); b <- parameterEstimates(summary)
est <- max(abs(a$est - b$est)); se <- max(abs(a$se - b$se), na.rm = TRUE)
check(est <= 1e-6, sprintf("the same estimates within 1e-6: %.3g", est))
# Started elsewhere the optimizer stops about 5e-6 away, where its own
# tolerance lets it; what holds the two fits together is that the raw fit's
# solution is the summary fit's too: its gradient there is as small as the
# raw fit's own.
gradient <- max(abs(lavInspect(summary, "gradient")))
check(gradient <= 1e-6, sprintf("the raw fit's solution is the summary fit's (gradient %.3g)", gradient))
check(se <= 1e-6, sprintf("the same standard errors within 1e-6: %.3g", se))
chi <- abs(fitMeasures(raw, "chisq.scaled") - fitMeasures(summary, "chisq.scaled"))
check(chi <= 1e-6 * fitMeasures(raw, "chisq.scaled"),
      sprintf("the same scaled chi-square: %.6f and %.6f", fitMeasures(raw, "chisq.scaled"),
              fitMeasures(summary, "chisq.scaled")))

# Ordinal and mixed items: one factor behind six items of 5, 4, 3, 2, 3
# and 4 categories, the fifth with a category of about 0.6% (some of its
# tables have empty cells), 3% missing responses.
set.seed(20261226)
N <- 2000
loading <- c(0.8, 0.7, 0.6, 0.7, 0.75, 0.5)
f <- rnorm(N)
Z <- sapply(loading, function(l) l * f + sqrt(1 - l^2) * rnorm(N))
cuts <- list(c(-1.5, -0.5, 0.3, 1.2), c(-0.8, 0, 0.9), c(-0.2, 1), 0.4, c(-1, 2.5),
             c(-1.8, -0.6, 0.7))
O <- as.data.frame(sapply(seq_along(cuts), function(j) findInterval(Z[, j], cuts[[j]])))
names(O) <- paste0("y", seq_along(cuts))
for (j in seq_along(cuts)) O[sample(N, N * 0.03), j] <- NA
lib <- library_moments(O)
ordinal <- cfa("f =~ y1 + y2 + y3 + y4 + y5 + y6", data = O, ordered = names(O),
               estimator = "WLSMV")
check(lib$n == lavInspect(ordinal, "nobs"), sprintf("ordinal: listwise N %d", lib$n))
check(length(lavInspect(ordinal, "zero.cell.tables")) > 0, "ordinal: some pairs have an empty cell")
compare_gamma(lib$G, ordinal, lib$stats, "ordinal:")
th <- lavInspect(ordinal, "sampstat")$th
check(max(abs(lib$stats$value[seq_along(th)] - th)) <= 1e-12, "ordinal: lavaan's thresholds")
rho <- lavInspect(ordinal, "sampstat")$cov
r <- lib$stats$value[-seq_along(th)]
check(max(abs(r - rho[lower.tri(rho)])) <= 1e-6, "ordinal: lavaan's polychoric correlations")
quit(status = if (failed) 1 else 0)
