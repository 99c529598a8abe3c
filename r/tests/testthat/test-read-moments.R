# read_moments() on what tetrachoric-matrix --moments wrote: the library's
# doubles exactly (the correlations and thresholds are those tetrachoric()
# gives the complete rows with global thresholds, bit for bit), lavaan's
# labels and th.idx, and a WLSMV fit from them that is the raw data's.

moments_of <- function(x, ...) {
  command <- Sys.getenv("TETRACHORIC_MATRIX_BINARY")
  skip_if(!nzchar(command), "TETRACHORIC_MATRIX_BINARY is not set")
  csv <- tempfile(fileext = ".csv")
  write.csv(x, csv, row.names = FALSE, na = "")
  dir <- tempfile()
  status <- system2(command, c("-q", "--moments", shQuote(dir), ..., shQuote(csv)))
  expect_identical(status, 0L)
  dir
}

simulated <- function(n, seed) {
  set.seed(seed)
  f <- rnorm(n)
  x <- as.data.frame(sapply(1:5, function(j) 1 * (0.7 * f + sqrt(0.51) * rnorm(n) > (j - 3) / 3)))
  names(x) <- c("a", "b, \"2\"", "NA", "d", "e")
  x
}

test_that("the moments are the library's doubles with lavaan's labels", {
  x <- simulated(400, 11)
  x[1:15, 1] <- NA
  x$e <- 1  # one value only: its pairs have no estimate
  m <- read_moments(moments_of(x))
  items <- names(x)
  expect_identical(m$items, items)
  expect_identical(c(m$n, m$dropped), c(385, 15))
  expect_identical(names(m$thresholds), paste0(items, "|t1"))
  expect_identical(attr(m$thresholds, "th.idx"), 1:5)
  pairs <- outer(items, items, paste, sep = "~~")
  labels <- c(names(m$thresholds), pairs[upper.tri(pairs)][order(row(pairs)[upper.tri(pairs)])])
  expect_identical(dimnames(m$gamma), list(labels, labels))
  expect_identical(m$gamma, t(m$gamma))
  expect_identical(unname(m$states[c("a~~d", "a~~e")]), c("ok", "bad_table"))
  expect_true(all(is.na(m$gamma["a~~e", ])))

  complete <- x[-(1:15), ]
  r <- tetrachoric(complete, thresholds = "global", threads = 1)
  expect_identical(as.vector(m$thresholds), unname(r$tau))
  expect_identical(unname(m$correlations), unname(r$rho))
  expect_identical(dimnames(m$correlations), list(items, items))

  d <- read_moments(moments_of(x, "--gamma-diagonal"))
  expect_true(d$diagonal_only)
  expect_identical(d$gamma, diag(m$gamma))
  expect_error(read_moments(tempdir()), "not a directory of moments")
})

test_that("lavaan fits WLSMV from the moments as from the raw data", {
  skip_if_not_installed("lavaan")
  x <- simulated(1000, 12)
  names(x) <- paste0("x", 1:5)
  m <- read_moments(moments_of(x))
  model <- "f =~ x1 + x2 + x3 + x4 + x5"
  raw <- lavaan::cfa(model, data = x, ordered = names(x), estimator = "WLSMV")
  expect_equal(unname(m$gamma), unname(unclass(lavaan::lavInspect(raw, "gamma"))), tolerance = 1e-6)
  # lavaan warns that sample.mean is missing: the thresholds stand in for
  # the means of ordered items.
  fit <- suppressWarnings(lavaan::cfa(model, sample.cov = m$correlations, sample.th = m$thresholds,
                                      NACOV = m$gamma, WLS.V = diag(1 / diag(m$gamma)),
                                      sample.nobs = m$n, estimator = "WLSMV", ordered = m$items,
                                      start = raw))
  a <- lavaan::parameterEstimates(raw)
  b <- lavaan::parameterEstimates(fit)
  expect_lt(max(abs(a$est - b$est)), 1e-6)
  expect_lt(max(abs(a$se - b$se), na.rm = TRUE), 1e-6)
  expect_equal(lavaan::fitMeasures(fit, "chisq.scaled"), lavaan::fitMeasures(raw, "chisq.scaled"),
               tolerance = 1e-6)
})
