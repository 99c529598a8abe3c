# read_moments(): the directory that tetrachoric-matrix --moments writes,
# as R objects ready for lavaan.  The numbers come from the binary files
# (little-endian doubles): R's parsing of decimal text is not always
# correctly rounded, and these must be the library's doubles exactly.

read_moments <- function(path) {
  path <- check_string(path, "path")
  if (!dir.exists(path)) stop(sprintf("'%s' is not a directory", path), call. = FALSE)
  table_of <- function(name, columns) {
    file <- file.path(path, name)
    if (!file.exists(file))
      stop(sprintf("'%s' is not a directory of moments (tetrachoric-matrix --moments): no %s",
                   path, name), call. = FALSE)
    # Every field as text, none read as missing: an item may be named NA.
    t <- utils::read.csv(file, colClasses = "character", na.strings = character(0),
                         check.names = FALSE, encoding = "UTF-8", stringsAsFactors = FALSE)
    if (!identical(names(t), columns))
      stop(sprintf("'%s' is not a directory of moments (tetrachoric-matrix --moments): %s has not the columns %s",
                   path, name, paste(columns, collapse = ", ")), call. = FALSE)
    t
  }
  doubles <- function(name, count) {
    file <- file.path(path, name)
    x <- readBin(file, "double", n = count + 1, size = 8, endian = "little")
    if (length(x) != count)
      stop(sprintf("'%s': %s holds %d numbers, not %.0f", path, name, length(x), count), call. = FALSE)
    x
  }
  th <- table_of("thresholds.csv", c("item", "label", "threshold"))
  statistics <- table_of("statistics.csv", c("label", "value", "state"))
  counts <- table_of("n.csv", c("n", "dropped"))
  items <- unique(th$item)
  p <- length(items)
  t <- nrow(th)
  q <- t + p * (p - 1) / 2
  if (nrow(statistics) != q || !identical(statistics$label[seq_len(t)], th$label))
    stop(sprintf("'%s': statistics.csv does not list the %d thresholds and %.0f correlations of %d items",
                 path, t, q - t, p), call. = FALSE)
  values <- doubles("statistics.bin", q)
  labels <- statistics$label

  thresholds <- stats::setNames(values[seq_len(t)], th$label)
  attr(thresholds, "th.idx") <- match(th$item, items)
  # The correlations come in the order of lavaan's lower triangle, column
  # by column, which is R's own order of lower.tri().
  correlations <- diag(p)
  correlations[lower.tri(correlations)] <- values[-seq_len(t)]
  correlations[upper.tri(correlations)] <- t(correlations)[upper.tri(correlations)]
  dimnames(correlations) <- list(items, items)
  states <- stats::setNames(statistics$state[-seq_len(t)], labels[-seq_len(t)])

  diagonal_only <- file.exists(file.path(path, "gamma_diagonal.bin"))
  if (diagonal_only) {
    gamma <- stats::setNames(doubles("gamma_diagonal.bin", q), labels)
  } else {
    gamma <- matrix(doubles("gamma.bin", q * q), q, q, byrow = TRUE, dimnames = list(labels, labels))
  }
  list(items = items, thresholds = thresholds, correlations = correlations, states = states,
       gamma = gamma, diagonal_only = diagonal_only, n = as.numeric(counts$n),
       dropped = as.numeric(counts$dropped))
}
