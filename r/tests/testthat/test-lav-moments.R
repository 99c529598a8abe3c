# The hand-off to lavaan: the statistics of lav_moments() as cfa()'s
# sample statistics give the fit that lavaan makes from the raw data.
two_factor_items <- function(n, seed) {
  set.seed(seed)
  f <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(1, 0.4, 0.4, 1), 2))
  loading <- c(rep(0.7, 5), rep(0.6, 5))
  cuts <- c(-1.2, -0.4, 0, 0.6, 2.6, -0.8, 0.2, 0.9, 1.4, 2.4)
  x <- sapply(1:10, function(j) {
    z <- loading[j] * f[, (j > 5) + 1] + sqrt(1 - loading[j]^2) * rnorm(n)
    as.integer(z > cuts[j])
  })
  colnames(x) <- paste0("x", 1:10)
  as.data.frame(x)
}

test_that("a WLSMV fit from lav_moments() is the fit from the raw data", {
  skip_if_not_installed("lavaan")
  x <- two_factor_items(2000, 11)
  x[sample(2000, 40), 3] <- NA
  m <- lav_moments(x, threads = 2)
  model <- "f1 =~ x1 + x2 + x3 + x4 + x5
            f2 =~ x6 + x7 + x8 + x9 + x10"
  raw <- lavaan::cfa(model, data = x, ordered = names(x), estimator = "WLSMV")
  expect_identical(m$sample.nobs, lavaan::lavInspect(raw, "nobs"))
  expect_identical(attr(m, "dropped"), 40L)
  gamma <- lavaan::lavInspect(raw, "gamma")
  expect_identical(dimnames(m$NACOV), dimnames(gamma))
  expect_identical(attr(m$sample.th, "th.idx"), 1:10)
  # started from the raw fit's estimates, so that both end where the same
  # optimizer's tolerance lets them (from elsewhere it stops about 5e-6 away)
  fit <- lavaan::cfa(model, sample.cov = m$sample.cov, sample.mean = m$sample.mean,
                     sample.th = m$sample.th,
                     sample.nobs = m$sample.nobs, NACOV = m$NACOV, WLS.V = m$WLS.V,
                     estimator = "WLSMV", ordered = names(x), start = raw)
  a <- lavaan::parameterEstimates(raw)
  b <- lavaan::parameterEstimates(fit)
  expect_lt(max(abs(a$est - b$est)), 1e-6)
  expect_lt(max(abs(a$se - b$se), na.rm = TRUE), 1e-6)
  expect_equal(lavaan::fitMeasures(fit, "chisq.scaled"), lavaan::fitMeasures(raw, "chisq.scaled"),
               tolerance = 1e-6)
  # the diagonal alone is the full matrix's diagonal, bit for bit
  d <- lav_moments(x, diagonal = TRUE, threads = 1)
  expect_null(d$NACOV)
  expect_identical(d$WLS.V, m$WLS.V)
  expect_identical(attr(d, "gamma.diagonal"), diag(m$NACOV))
})

test_that("lav_moments() refuses what it cannot hand over, naming it", {
  x <- two_factor_items(200, 12)
  expect_error(lav_moments(x, ordered = c("x1", "x2")), "'x3', .*not in 'ordered'")
  x$x4 <- seq_len(200) / 7  # two hundred values: continuous
  expect_error(lav_moments(x), "column 'x4'")
  y <- two_factor_items(100, 13)
  y[1:20, 1] <- NA
  expect_warning(lav_moments(y, threads = 1), "20 of 100 rows dropped")
  y$x2 <- NA
  expect_error(suppressWarnings(lav_moments(y, threads = 1)), "no row answered every item")
})

test_that("the same hand-off for ordinal items, lavaan's th.idx included", {
  skip_if_not_installed("lavaan")
  set.seed(21)
  n <- 1500
  f <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(1, 0.3, 0.3, 1), 2))
  x <- as.data.frame(sapply(1:8, function(j) {
    z <- 0.7 * f[, (j > 4) + 1] + sqrt(0.51) * rnorm(n)
    if (j %in% c(4, 8)) as.integer(z > 0.3) else findInterval(z, c(-1, -0.2, 0.5, 1.3) + j / 20) + 1L
  }))
  names(x) <- paste0("y", 1:8)
  m <- lav_moments(x, threads = 2)
  model <- "f1 =~ y1 + y2 + y3 + y4
            f2 =~ y5 + y6 + y7 + y8"
  raw <- lavaan::cfa(model, data = x, ordered = names(x), estimator = "WLSMV")
  expect_identical(attr(m$sample.th, "th.idx"), as.vector(lavaan::lavInspect(raw, "th.idx")))
  expect_identical(dimnames(m$NACOV), dimnames(lavaan::lavInspect(raw, "gamma")))
  fit <- lavaan::cfa(model, sample.cov = m$sample.cov, sample.mean = m$sample.mean,
                     sample.th = m$sample.th, sample.nobs = m$sample.nobs, NACOV = m$NACOV,
                     WLS.V = m$WLS.V, estimator = "WLSMV", ordered = names(x), start = raw)
  a <- lavaan::parameterEstimates(raw)
  b <- lavaan::parameterEstimates(fit)
  expect_lt(max(abs(a$est - b$est)), 1e-6)
  expect_lt(max(abs(a$se - b$se), na.rm = TRUE), 1e-6)
  expect_equal(lavaan::fitMeasures(fit, "chisq.scaled"), lavaan::fitMeasures(raw, "chisq.scaled"),
               tolerance = 1e-6)
})
