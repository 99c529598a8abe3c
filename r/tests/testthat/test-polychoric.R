simulate_ordinal <- function(n, items, seed, cuts = c(-1.2, -0.4, 0.3, 1.1)) {
  set.seed(seed)
  f <- rnorm(n)
  x <- sapply(seq_len(items), function(j) {
    loading <- 0.4 + 0.4 * j / items
    findInterval(loading * f + sqrt(1 - loading^2) * rnorm(n), cuts + j / 10) + 1
  })
  colnames(x) <- paste0("x", seq_len(items))
  as.data.frame(x)
}

test_that("the matrix has psych's parts and each pair is its table's estimate", {
  x <- simulate_ordinal(800, 4, 1)
  x$x2[c(2, 7)] <- NA
  x$x4 <- factor(c("low", "mid", "high")[pmin(x$x4, 3)], levels = c("low", "mid", "high"),
                 ordered = TRUE)
  x$x3 <- x$x3 > 2  # a binary item among ordinal ones
  r <- polychoric(x, threads = 1)
  expect_s3_class(r, "polychoric")
  expect_identical(dimnames(r$rho), list(names(x), names(x)))
  expect_identical(r$n.obs, 800L)
  expect_identical(r$n["x1", "x2"], 798)
  expect_identical(r$levels$x4, c("low", "mid", "high"))
  # tau: one row per item, psych's Inf beyond an item's last category
  expect_identical(dim(r$tau), c(4L, 4L))
  expect_identical(unname(r$tau["x3", 2:4]), rep(Inf, 3))
  expect_equal(unname(r$tau["x1", ]), unname(qnorm(cumsum(table(x$x1))[1:4] / 800)), tolerance = 1e-14)
  # every pair bit for bit its own table's estimate
  codes <- list(x1 = x$x1, x2 = x$x2, x3 = as.integer(x$x3), x4 = as.integer(x$x4))
  for (pair in list(c("x1", "x2"), c("x1", "x4"), c("x2", "x3"), c("x3", "x4"))) {
    table <- table(codes[[pair[1]]], codes[[pair[2]]])
    expect_identical(r$rho[pair[1], pair[2]], estimate_table(table)$r)
    expect_identical(r$se[pair[1], pair[2]], estimate_table(table)$se)
  }
  expect_output(print(r), "polychoric correlations")
  expect_output(print(summary(r)), "4 items, 800 respondents, 6 pairs")
})

test_that("binary items give tetrachoric()'s matrix, bit for bit", {
  x <- simulate_ordinal(500, 5, 2, cuts = 0)
  x$x2[3] <- NA
  p <- polychoric(x, threads = 2)
  t <- tetrachoric(x, threads = 2)
  for (part in c("rho", "se", "p.value", "n", "state")) expect_identical(p[[part]], t[[part]])
})

test_that("psych's polychoric agrees under its conventions", {
  skip_if_not_installed("psych")
  x <- simulate_ordinal(1500, 5, 3)
  x[sample(length(x), 0.05 * length(x))] <- NA
  # psych's defaults: global thresholds, nothing added to empty cells of
  # larger tables (its correct applies to each table's own thresholds only)
  theirs <- suppressWarnings(psych::polychoric(x, smooth = FALSE))
  ours <- polychoric(x, thresholds = "global", threads = 1)
  expect_lt(max(abs(ours$rho - theirs$rho)), 1e-4)
  expect_lt(max(abs(ours$tau - theirs$tau)), 1e-8)
  # each table's own thresholds, nothing added: psych's global = FALSE, correct = 0
  theirs <- suppressWarnings(psych::polychoric(x, smooth = FALSE, global = FALSE, correct = 0))
  expect_lt(max(abs(polychoric(x, threads = 1)$rho - theirs$rho)), 1e-4)
})

test_that("bad inputs are errors naming the column, or states", {
  x <- simulate_ordinal(100, 3, 4)
  y <- x
  y$x2 <- factor(c("b", "a", "c")[(x$x2 %% 3) + 1])  # three levels, no order
  expect_error(polychoric(y), "column 'x2'")
  expect_error(polychoric(x[, 1, drop = FALSE]), "at least two items")
  z <- x
  z$x1 <- seq_len(100) / 7  # a hundred values: continuous
  expect_error(polychoric(z), "column 'x1'")
  expect_error(polychoric(x, max_categories = 40), "max_categories")
  expect_error(polychoric(x, algorithm = "classic"), "classic")
  x$x3 <- NA
  r <- polychoric(x, threads = 1)
  expect_identical(r$state["x1", "x3"], "bad_table")
  expect_true(is.na(r$rho["x1", "x3"]) && is.na(r$se["x1", "x3"]))
  expect_true(is.na(r$tau["x3", 1]))
})

test_that("the fit and the intervals of every pair come when asked, as their tables'", {
  x <- simulate_ordinal(600, 3, 5)
  x$x3 <- 1 * (x$x3 > 3)
  plain <- polychoric(x, threads = 1)
  expect_null(plain$g2)
  expect_null(plain$lower)
  r <- polychoric(x, threads = 1, fit = TRUE, level = 0.9, interval = "wald")
  expect_identical(r$rho, plain$rho)
  binary <- as.data.frame(lapply(x, function(v) if (max(v) <= 1) v else 1 * (v > 2)))
  b <- tetrachoric(binary, threads = 1, level = 0.9)
  for (pair in list(c("x1", "x2"), c("x1", "x3"))) {
    e <- estimate_table(table(x[[pair[1]]], x[[pair[2]]]), level = 0.9, interval = "wald")
    expect_identical(r$g2[pair[1], pair[2]], e$g2)
    expect_identical(r$fit.df[pair[1], pair[2]], as.numeric(e$fit.df))
    expect_identical(r$se_known_thresholds[pair[1], pair[2]], e$se_known_thresholds)
    expect_equal(c(r$lower[pair[1], pair[2]], r$upper[pair[1], pair[2]]), e$conf.int,
                 tolerance = 1e-14)
    # binary pairs' profile intervals, those of their 2 x 2 tables bit for bit
    t2 <- table(binary[[pair[1]]], binary[[pair[2]]])
    expect_identical(c(b$lower[pair[1], pair[2]], b$upper[pair[1], pair[2]]),
                     estimate_table(t2, level = 0.9)$conf.int)
  }
  expect_identical(r$interval_state["x1", "x2"], "ok")
  expect_identical(b$interval, "profile")
  expect_error(polychoric(x, level = 1.5), "level")
})

test_that("the command's ordinal matrix is the same, bit for bit", {
  command <- Sys.getenv("TETRACHORIC_MATRIX_BINARY")
  skip_if(!nzchar(command), "TETRACHORIC_MATRIX_BINARY is not set")
  skip_if(!any(grepl("--levels", system2(command, "--help", stdout = TRUE), fixed = TRUE)),
          "this tetrachoric-matrix reads binary items only")
  x <- simulate_ordinal(500, 4, 6)
  names(x) <- c("item 1", "x2", "x3", "x4")
  x$x2[c(3, 8)] <- NA
  x$x3 <- factor(c("never", "sometimes", "often", "always")[pmin(x$x3, 4)],
                 levels = c("never", "sometimes", "often", "always"), ordered = TRUE)
  x$x4 <- x$x4 > 3
  csv <- tempfile(fileext = ".csv")
  write.csv(x, csv, row.names = FALSE, na = "")
  out <- system2(command, c("-q", "--levels", shQuote("x3=never,sometimes,often,always"), shQuote(csv)),
                 stdout = TRUE)
  printed <- as.matrix(read.csv(text = out, row.names = 1, check.names = FALSE,
                                colClasses = rep("character", 5)))
  ours <- polychoric(x, threads = 1)$rho
  expect_identical(sprintf("%.17g", ours), sprintf("%.17g", as.numeric(printed)))
})
