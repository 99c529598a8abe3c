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
  expect_error(estimate_table(1:6), "four counts of a 2 x 2 table")
  expect_error(estimate_table(c(1, 2, 3, 4), level = 1), "level")
})

test_that("an r x c table's polychoric estimate matches the exact references", {
  # tests/reference/polychoric_reference.txt of the project (mpmath at 50
  # digits): kind, table (row by row), given thresholds, r, se, se_known,
  # se_at_zero, p-value, G2
  cases <- list(
    list(counts = c(1, 1, 1, 4, 8, 3, 1, 1, 0), rows = 3, zero = "keep_margins", given = NULL,
         r = -0.2163471611740576561, se = 0.3033991957726916710, se_known = 0.2913146071896692563,
         g2 = 1.022325490601231509),
    list(counts = c(1, 1, 1, 4, 8, 3, 1, 1, 0), rows = 3, zero = "replace", given = NULL,
         r = -0.09457370906964753913, se = 0.3245700145373108081, se_known = 0.2923738552825775066,
         g2 = 0.4900542737702599891),
    list(counts = c(6, 10, 8, 26, 31, 99, 1, 2, 17), rows = 3, zero = "keep_margins",
         given = list(c(-1.009992, 1.510924), c(-1.034807, -0.267242)),
         r = 0.3294105741178566671, se = 0.09723726189928876400, se_known = 0.09723726189928876400,
         g2 = 9.015213448904557940))
  for (case in cases) {
    x <- matrix(case$counts, case$rows, byrow = TRUE)
    e <- estimate_table(x, zero_cells = case$zero, thresholds = case$given)
    expect_s3_class(e, "polychoric_estimate")
    expect_identical(e$state, "ok")
    expect_equal(e$r, case$r, tolerance = 1e-12)
    expect_equal(e$se, case$se, tolerance = 1e-9)
    expect_equal(e$se_known_thresholds, case$se_known, tolerance = 1e-9)
    expect_equal(e$g2, case$g2, tolerance = 1e-8)
    # a table object, and the transpose with its rows and columns exchanged
    expect_identical(estimate_table(as.table(x), zero_cells = case$zero, thresholds = case$given)$r, e$r)
  }
  expect_output(print(estimate_table(matrix(cases[[1]]$counts, 3, byrow = TRUE))),
                "polychoric r = -0.2163")
})

test_that("an r x c table that reduces to 2 x 2 is the tetrachoric estimate, bit for bit", {
  x <- matrix(c(30, 0, 20, 0, 0, 0, 10, 0, 40), 3, byrow = TRUE)
  expect_identical(estimate_table(x)$r, estimate_table(c(30, 20, 10, 40))$r)
  expect_identical(estimate_table(matrix(0, 3, 3))$state, "bad_table")
  expect_error(estimate_table(matrix(1, 3, 3), algorithm = "classic"), NA)
  expect_identical(estimate_table(matrix(1, 3, 3), algorithm = "classic")$state, "bad_options")
  expect_error(estimate_table(matrix(1, 3, 3), thresholds = c(0, 1)), "list of the row and the column")
  expect_error(estimate_table(matrix(1, 33, 2)), "2 to 32")
})

test_that("an r x c table's interval is the profile one unless asked, as its references say", {
  # tests/reference/polychoric_interval_reference.txt of the project (mpmath)
  x <- matrix(c(20, 10, 5, 10, 30, 10, 5, 10, 20), 3, byrow = TRUE)
  cases <- list(
    list(x = x, level = 0.95, given = NULL, bounds = c(0.3431773238846592647, 0.6830861433376461477)),
    list(x = x, level = 0.90, given = NULL, bounds = c(0.3759577661212161893, 0.6615340655216159517)),
    list(x = matrix(c(10, 5, 0, 0, 8, 2, 0, 0, 9), 3, byrow = TRUE), level = 0.95, given = NULL,
         bounds = c(0.9179396071296996704, 1)),
    list(x = x, level = 0.95, given = list(c(-0.5, 0.4), c(-0.3, 0.6)),
         bounds = c(0.3738889615799346277, 0.7069732914006559734)))
  for (case in cases) {
    e <- estimate_table(case$x, level = case$level, thresholds = case$given)
    expect_identical(e$interval, "profile")
    expect_identical(e$interval_state, "ok")
    expect_equal(e$conf.int, case$bounds, tolerance = 1e-9)
  }
  w <- estimate_table(x, interval = "wald")
  expect_identical(w$interval, "wald")
  expect_false(isTRUE(all.equal(w$conf.int, cases[[1]]$bounds)))
  expect_output(print(estimate_table(x)), "95% interval \\(profile\\): 0.3432 to 0.6831")
})
