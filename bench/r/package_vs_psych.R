# The package's tetrachoric() (and polychoric(), where the package has it)
# against psych's on the same data in one R session: 100 items by 2,000
# respondents of a one-factor model, binary and of five categories.  psych
# runs with its own core option (mc.cores, 2 unless set, as psych leaves
# it); the package at 1 thread and at every core.  psych's call and a batch
# of the package's calls take turns over the rounds, so that the machine's
# changes of speed touch both alike; each figure is the median of its
# rounds, the package's the mean of its batch.
suppressPackageStartupMessages({
  library(tetrachoric)
  library(psych)
})
rounds <- 3L
batch <- 50L
cores <- parallel::detectCores()

simulate <- function(n, items, cuts, seed) {
  set.seed(seed)
  f <- rnorm(n)
  x <- sapply(seq_len(items), function(j) {
    loading <- 0.4 + 0.4 * j / items
    z <- loading * f + sqrt(1 - loading^2) * rnorm(n)
    findInterval(z, cuts + (j - items / 2) / (2 * items))
  })
  colnames(x) <- sprintf("x%d", seq_len(items))
  x
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

compare <- function(title, x, theirs, ours) {
  cat(sprintf("== %s: %d items x %d respondents\n", title, ncol(x), nrow(x)))
  times <- list(psych = numeric(), one = numeric(), all = numeric())
  for (round in seq_len(rounds)) {
    times$psych[round] <- elapsed(utils::capture.output(suppressMessages(suppressWarnings(theirs(x)))))
    times$one[round] <- elapsed(for (k in seq_len(batch)) ours(x, 1L)) / batch
    times$all[round] <- elapsed(for (k in seq_len(batch)) ours(x, 0L)) / batch
    cat(sprintf("round %d: psych %.3f s; package %.2f ms (1 thread), %.2f ms (%d threads)\n", round,
                times$psych[round], 1e3 * times$one[round], 1e3 * times$all[round], cores))
  }
  m <- vapply(times, median, 0)
  cat(sprintf("psych (mc.cores %s): %.3f s\n", format(getOption("mc.cores", 2L)), m[["psych"]]))
  cat(sprintf("package, 1 thread: %.2f ms, %.0f times faster\n", 1e3 * m[["one"]], m[["psych"]] / m[["one"]]))
  cat(sprintf("package, %d threads: %.2f ms, %.0f times faster (target 1000)\n", cores,
              1e3 * m[["all"]], m[["psych"]] / m[["all"]]))
}

cat(sprintf("R %s, psych %s, tetrachoric %s, %d cores\n", getRversion(), packageVersion("psych"),
            packageVersion("tetrachoric"), cores))
binary <- simulate(2000, 100, 0, 1)
compare("tetrachoric(x)", binary, function(x) psych::tetrachoric(x),
        function(x, threads) tetrachoric::tetrachoric(x, threads = threads))
if (exists("polychoric", envir = asNamespace("tetrachoric"), inherits = FALSE)) {
  five <- simulate(2000, 100, c(-1.2, -0.4, 0.4, 1.2), 2) + 1
  compare("polychoric(x), five categories", five, function(x) psych::polychoric(x),
          function(x, threads) tetrachoric::polychoric(x, threads = threads))
}
