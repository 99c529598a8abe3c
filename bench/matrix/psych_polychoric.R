# psych's polychoric() on a CSV of ordinal items (missing values empty),
# timed inside R around the call alone: reading the file and starting R are
# not counted.  psych runs its pairs on CORES cores (its mc.cores option).
# Prints the median of REPEATS calls in seconds.
#   Rscript psych_polychoric.R FILE REPEATS CORES
suppressPackageStartupMessages(library(psych))
args <- commandArgs(trailingOnly = TRUE)
repeats <- as.integer(args[2])
options(mc.cores = as.integer(args[3]))
x <- as.matrix(read.csv(args[1]))
times <- numeric(repeats)
for (k in seq_len(repeats)) {
  times[k] <- system.time(r <- suppressWarnings(polychoric(x, smooth = FALSE)))[["elapsed"]]
}
cat(sprintf("psych %s polychoric: %d items, %d respondents, median %.3f s on %s cores\n",
            packageVersion("psych"), ncol(x), nrow(x), median(times), getOption("mc.cores")))
cat(sprintf("%.6f\n", median(times)))
