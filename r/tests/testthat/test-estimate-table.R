# References: tests/reference/exact_reference.txt of the project (mpmath at
# 60 digits), rounded to doubles.
test_that("a table's estimate matches the exact reference", {
  e <- estimate_table(matrix(c(30, 20, 10, 40), 2, byrow = TRUE))
  expect_identical(e$state, "ok")
  expect_equal(e$r, 0.6070728129457347, tolerance = 1e-13)
  expect_equal(e$se, 0.11523146119147735, tolerance = 1e-12)
  expect_equal(e$thresholds, c(0, -0.2533471031357998), tolerance = 1e-13)
  expect_identical(e$method, "newton")
  # a table object and the four counts give the same
  expect_identical(estimate_table(as.table(matrix(c(30, 20, 10, 40), 2, byrow = TRUE)))$r, e$r)
  expect_identical(estimate_table(c(30, 20, 10, 40))$r, e$r)
  expect_output(print(e), "r = 0.6071")
})

test_that("the interval is the profile-likelihood one unless asked", {
  # bounds from tests/reference/interval_reference.txt of the project
  e <- estimate_table(c(30, 20, 10, 40))
  expect_identical(e$interval, "profile")
  expect_equal(e$conf.int, c(0.3462514140052397, 0.7936501126099906), tolerance = 1e-9)
  w <- estimate_table(c(30, 20, 10, 40), interval = "wald")
  expect_identical(w$interval, "wald")
  expect_false(isTRUE(all.equal(e$conf.int, w$conf.int)))
  # an empty cell beside a strong correlation: the interval reaches -1
  expect_identical(estimate_table(c(0, 20, 20, 60))$conf.int[1], -1)
})

test_that("empty cells follow the chosen convention", {
  expect_equal(estimate_table(c(0, 10, 10, 20))$r, -0.5785841827949095, tolerance = 1e-13)
  expect_equal(estimate_table(c(0, 10, 10, 20), zero_cells = "replace")$r,
               -0.6070444598033278, tolerance = 1e-13)
})

test_that("a table without an estimate has a state and NA numbers", {
  e <- estimate_table(c(-1, 2, 3, 4))
  expect_identical(e$state, "bad_table")
  expect_true(is.na(e$r) && is.na(e$se) && is.na(e$p.value) && is.na(e$method))
  expect_output(print(e), "no estimate: bad_table")
})

test_that("options that make no sense are errors before any work", {
  expect_error(estimate_table(c(1, 2, 3, 4), zero_cell_value = 0.25), "zero_cell_value")
  expect_error(estimate_table(c(1, 2, 3, 4), algorithm = "fast"), "\"classic\", \"exact\"")
  expect_error(estimate_table(matrix(1:6, 2)), "2 x 2")
  expect_error(estimate_table(c(1, 2, 3, 4), level = 1), "level")
})
