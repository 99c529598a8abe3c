# psych's tetrachoric() on a CSV of binary items (missing values empty),
# timed inside R around the call alone: reading the file and starting R are
# not counted.  Prints the median of REPEATS calls in seconds.
#   Rscript psych_matrix.R FILE [REPEATS]
suppressPackageStartupMessages(library(psych))
args <- commandArgs(trailingOnly = TRUE)
repeats <- if (length(args) > 1) as.integer(args[2]) else 3L
x <- as.matrix(read.csv(args[1]))
times <- numeric(repeats)
for (k in seq_len(repeats)) {
  times[k] <- system.time(r <- tetrachoric(x))[["elapsed"]]
}
cat(sprintf("psych %s tetrachoric: %d items, %d respondents, median %.4f s (cores option %s)\n",
            packageVersion("psych"), ncol(x), nrow(x), median(times),
            format(getOption("mc.cores", 2L))))
cat(sprintf("%.6f\n", median(times)))
