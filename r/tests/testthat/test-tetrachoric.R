simulate_items <- function(n, items, seed) {
  set.seed(seed)
  f <- rnorm(n)
  x <- sapply(seq_len(items), function(j) {
    loading <- 0.3 + 0.5 * j / items
    1 * (loading * f + sqrt(1 - loading^2) * rnorm(n) > (j - items / 2) / items)
  })
  colnames(x) <- paste0("q", seq_len(items))
  as.data.frame(x)
}

test_that("the matrix has psych's parts and each pair is its table's estimate", {
  x <- simulate_items(500, 5, 1)
  x$q2[c(3, 9)] <- NA
  r <- tetrachoric(x, threads = 1)
  expect_s3_class(r, "tetrachoric")
  expect_identical(dimnames(r$rho), list(names(x), names(x)))
  expect_identical(r$n.obs, 500L)
  expect_identical(unname(diag(r$rho)), rep(1, 5))
  expect_identical(r$n["q1", "q2"], 498)
  both <- !is.na(x$q1) & !is.na(x$q2)
  cells <- c(sum(x$q1[both] == 0 & x$q2[both] == 0), sum(x$q1[both] == 0 & x$q2[both] == 1),
             sum(x$q1[both] == 1 & x$q2[both] == 0), sum(x$q1[both] == 1 & x$q2[both] == 1))
  expect_identical(r$rho["q1", "q2"], estimate_table(cells)$r)
  expect_identical(r$rho, t(r$rho))
  expect_equal(r$tau[["q1"]], qnorm(mean(x$q1 == 0)), tolerance = 1e-14)
  expect_output(print(r), "tetrachoric correlations")
  expect_output(print(summary(r)), "5 items, 500 respondents, 10 pairs")
})

test_that("logicals, texts and factors code as the library says", {
  x <- simulate_items(300, 3, 2)
  r <- tetrachoric(x, threads = 1)$rho
  expect_identical(tetrachoric(as.data.frame(lapply(x, as.logical)), threads = 1)$rho, r)
  # a matrix of doubles, integers or logicals as it is; R's NA of each type missing
  expect_identical(tetrachoric(as.matrix(x), threads = 1)$rho, r)
  y <- as.matrix(x)
  y[4, 2] <- NA
  with_na <- tetrachoric(y, threads = 1)
  expect_identical(with_na$n["q1", "q2"], 299)
  expect_identical(tetrachoric(y == 1, threads = 1)$rho, with_na$rho)
  storage.mode(y) <- "integer"
  expect_identical(tetrachoric(y, threads = 2)$rho, with_na$rho)
  expect_identical(tetrachoric(as.data.frame(y), threads = 2)$rho, with_na$rho)
  # texts and unordered factors by the bytes of their labels: "no" < "yes"
  words <- as.data.frame(lapply(x, function(v) ifelse(v == 1, "yes", "no")))
  expect_identical(tetrachoric(words, threads = 1)$rho, r)
  factors <- as.data.frame(lapply(words, factor, levels = c("yes", "no")))
  expect_identical(tetrachoric(factors, threads = 1)$rho, r)
  # an ordered factor by its levels: here "yes" < "no", which reverses them all
  ordered <- as.data.frame(lapply(words, factor, levels = c("yes", "no"), ordered = TRUE))
  expect_identical(tetrachoric(ordered, threads = 1)$rho, r)
  ordered$q1 <- factor(words$q1, levels = c("no", "yes"), ordered = TRUE)
  expect_equal(tetrachoric(ordered, threads = 1)$rho["q1", "q2"], -r["q1", "q2"], tolerance = 1e-14)
  # missing texts
  words$q1[1:3] <- c("NA", ".", "")
  expect_identical(tetrachoric(words, threads = 1)$n["q1", "q2"], 297)
})

test_that("psych's tetrachoric agrees under its conventions", {
  skip_if_not_installed("psych")
  x <- simulate_items(2000, 6, 3)
  ours <- tetrachoric(x, zero_cells = "replace", thresholds = "global", threads = 1)
  theirs <- psych::tetrachoric(x)
  expect_lt(max(abs(ours$rho - theirs$rho)), 1e-4)
  expect_lt(max(abs(ours$tau - theirs$tau)), 1e-8)
})

# Items of every kind that the command reads as text: names with spaces,
# NA, a logical column, texts, a factor and an ordered one.
mixed_items <- function() {
  x <- simulate_items(400, 6, 4)
  names(x) <- c("q 1", "q2", "q3", "q4", "q5", "q6")
  x[5, 2] <- NA
  x$q3 <- x$q3 == 1
  x$q3[7] <- NA
  x$q4 <- ifelse(x$q4 == 1, "yes", "no")
  x$q4[9] <- NA
  x$q5 <- factor(ifelse(x$q5 == 1, "b", "a"))
  x
}

test_that("the command's matrix is the same, bit for bit", {
  command <- Sys.getenv("TETRACHORIC_MATRIX_BINARY")
  skip_if(!nzchar(command), "TETRACHORIC_MATRIX_BINARY is not set")
  x <- mixed_items()
  csv <- tempfile(fileext = ".csv")
  write.csv(x, csv, row.names = FALSE, na = "")
  out <- system2(command, c("-q", shQuote(csv)), stdout = TRUE)
  printed <- as.matrix(read.csv(text = out, row.names = 1, check.names = FALSE,
                                colClasses = c("character", rep("character", 6))))
  ours <- tetrachoric(x, threads = 1)$rho
  expect_identical(sprintf("%.17g", ours), sprintf("%.17g", as.numeric(printed)))
  expect_identical(rownames(printed), names(x))
})

test_that("the Python package's matrix is the same, bit for bit", {
  path <- Sys.getenv("TETRACHORIC_PYTHONPATH")
  skip_if(!nzchar(path), "TETRACHORIC_PYTHONPATH is not set")
  x <- mixed_items()
  csv <- tempfile(fileext = ".csv")
  write.csv(x, csv, row.names = FALSE, na = "")
  script <- tempfile(fileext = ".py")
  writeLines(c("import sys, pandas, tetrachoric",
               "x = pandas.read_csv(sys.argv[1], dtype=str, keep_default_na=False)",
               "x = x.replace('', None)",
               "r = tetrachoric.matrix(x, threads=1).r",
               "print('\\n'.join('%.17g' % v for v in r.to_numpy().flatten(order='F')))"), script)
  python <- Sys.getenv("TETRACHORIC_PYTHON")
  if (!nzchar(python)) python <- "/usr/bin/python3"
  out <- system2(python, c(shQuote(script), shQuote(csv)), stdout = TRUE,
                 env = paste0("PYTHONPATH=", shQuote(path)))
  expect_identical(out, sprintf("%.17g", tetrachoric(x, threads = 1)$rho))
})

test_that("bad inputs are errors naming the column, or states", {
  x <- simulate_items(100, 3, 5)
  x$q2[1] <- 2
  expect_error(tetrachoric(x), "column 'q2'")
  expect_error(tetrachoric(x[, 1, drop = FALSE]), "at least two items")
  expect_error(tetrachoric(data.frame(a = c("x", "y", "z"), b = c(0, 1, 1))), "column 'a'")
  expect_error(tetrachoric(setNames(data.frame(0:1, c(0, 1)), c("a", "a"))), "name 'a'")
  expect_error(tetrachoric(simulate_items(50, 3, 6), threads = -1), "threads")
  y <- simulate_items(100, 3, 7)
  y$q3 <- NA_real_
  r <- tetrachoric(y, threads = 1)
  expect_identical(r$state["q1", "q3"], "bad_table")
  expect_true(is.na(r$rho["q1", "q3"]) && is.na(r$se["q1", "q3"]))
  expect_output(print(r), "2 pairs without an estimate")
})

test_that("R CMD check's limit of two threads is the default there", {
  withr_env <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
  on.exit(if (is.na(withr_env)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_") else
    Sys.setenv("_R_CHECK_LIMIT_CORES_" = withr_env))
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  expect_identical(tetrachoric:::default_threads(), 2L)
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "false")
  expect_identical(tetrachoric:::default_threads(), 0L)
})
