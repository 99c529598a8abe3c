# What a person at an interactive R sees: Ctrl-C (SIGINT) stopping a long
# matrix, and the progress bar.  Each runs a child R, so that the signal and
# the console are its own.
child_r <- function() file.path(R.home("bin"), "R")

# A matrix that takes seconds on one thread: 3,000 items, 4.5 million pairs.
long_items <- "set.seed(1); x <- matrix(rbinom(3000 * 600, 1, 0.4), 600, 3000)"

test_that("Ctrl-C stops a long matrix within half a second and leaves R usable", {
  skip_on_cran()
  skip_on_os("windows")
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- file.path(dir, c("pid", "started", "caught", "after", "script.R"))
  names(files) <- c("pid", "started", "caught", "after", "script")
  writeLines(c(
    sprintf("library(tetrachoric, lib.loc = %s)", deparse(dirname(find.package("tetrachoric")))),
    long_items,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[["pid"]])),
    sprintf("file.create(%s)", deparse(files[["started"]])),
    "outcome <- tryCatch({ tetrachoric(x, threads = 1, progress = FALSE); 'finished' },",
    sprintf("  interrupt = function(e) { writeLines(format(as.numeric(Sys.time()), digits = 17), %s); 'interrupted' })",
            deparse(files[["caught"]])),
    "r <- estimate_table(c(30, 20, 10, 40))$r",
    "m <- tetrachoric(x[, 1:5], threads = 2)$rho",
    sprintf("writeLines(c(outcome, format(r, digits = 4), all(diag(m) == 1)), %s)", deparse(files[["after"]]))
  ), files[["script"]])
  system2(child_r(), c("--vanilla", "-q", "-f", shQuote(files[["script"]])), wait = FALSE,
          stdout = FALSE, stderr = FALSE)
  deadline <- Sys.time() + 60
  while (!file.exists(files[["started"]]) && Sys.time() < deadline) Sys.sleep(0.05)
  expect_true(file.exists(files[["started"]]))
  pid <- as.integer(readLines(files[["pid"]]))
  Sys.sleep(1.5)  # well into counting and estimating
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  while (!file.exists(files[["after"]]) && Sys.time() < deadline) Sys.sleep(0.05)
  expect_true(file.exists(files[["after"]]))
  expect_identical(readLines(files[["after"]]), c("interrupted", "0.6071", "TRUE"))
  latency <- as.numeric(readLines(files[["caught"]])) - sent
  message(sprintf("interrupt to R's handler: %.3f s", latency))
  expect_lt(latency, 0.5)
})

test_that("an interactive session shows a progress bar on long work, none on short", {
  skip_on_cran()
  skip_on_os("windows")
  script <- c(
    sprintf("library(tetrachoric, lib.loc = %s)", deparse(dirname(find.package("tetrachoric")))),
    "options(width = 60)",
    "invisible(tetrachoric(matrix(rbinom(400, 1, 0.5), 100, 4), threads = 1))",
    "cat('short done\\n')",
    long_items,
    "invisible(tetrachoric(x[, 1:1500], threads = 1))",
    "cat('long done\\n')",
    "invisible(tetrachoric(x[, 1:1500], threads = 1, progress = FALSE))",
    "cat('quiet done\\n')")
  out <- system2(child_r(), c("--vanilla", "--interactive", "-q", "--no-echo"),
                 input = script, stdout = TRUE, stderr = TRUE)
  lines <- unlist(strsplit(out, "\r", fixed = TRUE))
  short <- which(lines == "short done")
  long <- which(lines == "long done")
  quiet <- which(lines == "quiet done")
  expect_length(short, 1L)
  expect_length(long, 1L)
  # nothing before the short matrix's end, a bar at 100% before the long one's
  expect_false(any(grepl("|", lines[seq_len(short)], fixed = TRUE)))
  bars <- lines[short:long]
  expect_true(any(grepl("^estimating \\|=+\\| 100%$", bars)))
  expect_true(all(nchar(bars[grepl("^estimating", bars)]) == 60 - 20 + 18))
  expect_false(any(grepl("|", lines[long:quiet], fixed = TRUE)))
})
