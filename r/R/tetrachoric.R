# The package's functions: argument checks in R's idiom, the work in C++.

# Threads when the caller gives none: every core, but two under R CMD check
# (CRAN's rule, which the check announces in _R_CHECK_LIMIT_CORES_).
default_threads <- function() {
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(limit) && !identical(tolower(limit), "false")) 2L else 0L
}

check_threads <- function(threads) {
  if (is.null(threads)) return(default_threads())
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads < 0 || threads != round(threads) || threads > .Machine$integer.max)
    stop("'threads' must be NULL, 0 (every core) or a positive whole number", call. = FALSE)
  as.integer(threads)
}

console_width <- function() {
  width <- getOption("width", 80L)
  if (is.numeric(width) && length(width) == 1L && !is.na(width)) as.integer(width) else 80L
}

check_level <- function(level) {
  if (!is.null(level) && (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1)))
    stop("'level' must be NULL (no intervals) or a number strictly between 0 and 1", call. = FALSE)
}

# A table's interval is always computed: its level is never NULL.
check_table_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("'level' must be a number strictly between 0 and 1", call. = FALSE)
}

# NULL (the library's default) or one number, as a double.
check_zero_cell_value <- function(value) {
  if (is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 1L)
    stop("'zero_cell_value' must be NULL or a single number", call. = FALSE)
  as.numeric(value)
}

check_string <- function(value, name) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be a single string", name), call. = FALSE)
  value
}

estimate_table <- function(x, algorithm = "exact", zero_cells = "keep_margins",
                           zero_cell_value = NULL, thresholds = NULL, level = 0.95,
                           interval = c("profile", "wald")) {
  interval <- match.arg(interval)
  if (is.numeric(x) && length(dim(x)) == 2L && !identical(as.integer(dim(x)), c(2L, 2L)))
    return(estimate_ordinal_table(x, algorithm, zero_cells, zero_cell_value, thresholds, level,
                                  interval))
  if (!is.numeric(x) || length(x) != 4L || (!is.null(dim(x)) && !identical(as.integer(dim(x)), c(2L, 2L))))
    stop("'x' must be a table or matrix of counts (r x c, 2 to 32 rows and columns), or the four counts of a 2 x 2 table",
         call. = FALSE)
  cells <- if (is.null(dim(x))) as.numeric(x) else as.numeric(t(x))  # a, b, c, d
  zero_cell_value <- check_zero_cell_value(zero_cell_value)
  if (!is.null(thresholds) && (!is.numeric(thresholds) || length(thresholds) != 2L))
    stop("'thresholds' must be NULL or two numbers (row item, column item)", call. = FALSE)
  check_table_level(level)
  e <- .estimate_table(cells, check_string(algorithm, "algorithm"),
                       check_string(zero_cells, "zero_cells"),
                       zero_cell_value,
                       if (is.null(thresholds)) NULL else as.numeric(thresholds), level, interval)
  e$table <- matrix(cells, 2L, 2L, byrow = TRUE)
  e$level <- level
  structure(e, class = "tetrachoric_estimate")
}

# An r x c table: the polychoric estimate.
estimate_ordinal_table <- function(x, algorithm, zero_cells, zero_cell_value, thresholds, level,
                                   interval) {
  rows <- nrow(x)
  cols <- ncol(x)
  if (rows < 2L || cols < 2L || rows > 32L || cols > 32L)
    stop("'x' must be a table or matrix of counts (r x c, 2 to 32 rows and columns), or the four counts of a 2 x 2 table",
         call. = FALSE)
  zero_cell_value <- check_zero_cell_value(zero_cell_value)
  if (!is.null(thresholds) && (!is.list(thresholds) || length(thresholds) != 2L ||
                               !is.numeric(thresholds[[1]]) || !is.numeric(thresholds[[2]])))
    stop("'thresholds' of an r x c table must be NULL or a list of the row and the column thresholds",
         call. = FALSE)
  check_table_level(level)
  counts <- matrix(as.numeric(x), rows, cols)
  e <- .estimate_ordinal_table(as.numeric(t(counts)), rows, cols, check_string(algorithm, "algorithm"),
                               check_string(zero_cells, "zero_cells"),
                               zero_cell_value,
                               if (is.null(thresholds)) NULL else lapply(thresholds, as.numeric),
                               level, interval)
  dimnames(counts) <- dimnames(x)
  e$table <- counts
  e$level <- level
  structure(e, class = c("polychoric_estimate", "tetrachoric_estimate"))
}

print.polychoric_estimate <- function(x, digits = 4L, ...) {
  if (identical(x$state, "ok")) {
    cat(sprintf("polychoric r = %s (se %s, p %s), %d x %d table; method %s%s\n",
                format(x$r, digits = digits), format(x$se, digits = digits),
                format(x$p.value, digits = digits), x$shape[1], x$shape[2], x$method,
                if (isTRUE(x$corrected)) ", empty cells replaced" else ""))
    if (!is.na(x$fit.p.value))
      cat(sprintf("bivariate normality: G2 = %s on %d df, p %s\n", format(x$g2, digits = digits),
                  x$fit.df, format(x$fit.p.value, digits = digits)))
    cat("thresholds: rows", paste(format(x$thresholds$rows, digits = digits), collapse = " "),
        "| columns", paste(format(x$thresholds$cols, digits = digits), collapse = " "), "\n")
    cat(sprintf("%g%% interval (%s): %s to %s\n", 100 * x$level, x$interval,
                format(x$conf.int[1], digits = digits), format(x$conf.int[2], digits = digits)))
  } else {
    cat(sprintf("no estimate: %s\n", x$state))
  }
  invisible(x)
}

print.tetrachoric_estimate <- function(x, digits = 4L, ...) {
  if (identical(x$state, "ok")) {
    cat(sprintf("tetrachoric r = %s (se %s, p %s), thresholds %s and %s\n",
                format(x$r, digits = digits), format(x$se, digits = digits),
                format(x$p.value, digits = digits), format(x$thresholds[1], digits = digits),
                format(x$thresholds[2], digits = digits)))
    cat(sprintf("%g%% interval (%s): %s to %s; method %s%s\n", 100 * x$level, x$interval,
                format(x$conf.int[1], digits = digits), format(x$conf.int[2], digits = digits),
                x$method, if (isTRUE(x$corrected)) ", an empty cell corrected" else ""))
  } else {
    cat(sprintf("no estimate: %s\n", x$state))
  }
  invisible(x)
}

# A data frame or matrix of items as the library's coding reads them: a
# matrix of numbers or logicals as it is; otherwise a list of columns,
# numbers and logicals as they are, texts as they are, factors by their
# labels (an ordered factor with its levels as their declared order).  The
# coding itself (which value is 0, which is missing) is the library's.
item_columns <- function(x) {
  if (is.matrix(x) && (is.numeric(x) || is.logical(x))) {
    if (ncol(x) < 2L) stop("'x' must hold at least two items", call. = FALSE)
    names <- colnames(x)
    if (is.null(names)) names <- paste0("V", seq_len(ncol(x)))
    return(list(columns = x, declared = vector("list", ncol(x)), names = as.character(names),
                rows = nrow(x)))
  }
  if (is.matrix(x)) x <- as.data.frame(x, stringsAsFactors = FALSE)
  if (!is.data.frame(x)) stop("'x' must be a data frame or a matrix of items", call. = FALSE)
  if (ncol(x) < 2L) stop("'x' must hold at least two items", call. = FALSE)
  names <- names(x)
  if (is.null(names)) names <- paste0("V", seq_len(ncol(x)))
  rows <- nrow(x)
  x <- unclass(x)
  declared <- vector("list", length(x))
  columns <- vector("list", length(x))
  for (j in seq_along(x)) {
    column <- x[[j]]
    if (is.factor(column)) {
      if (is.ordered(column)) declared[[j]] <- levels(column)
      columns[[j]] <- as.character(column)
    } else if (is.numeric(column) || is.logical(column) || is.character(column)) {
      # R's doubles, integers, logicals and texts go as they are
      columns[[j]] <- if (is.double(column) || is.integer(column) || is.logical(column) ||
                          is.character(column)) as.vector(column) else as.numeric(column)
    } else {
      stop(sprintf("column '%s' is %s, not numbers, logicals, texts or a factor", names[j],
                   class(column)[1L]), call. = FALSE)
    }
  }
  list(columns = columns, declared = declared, names = as.character(names), rows = rows)
}

tetrachoric <- function(x, algorithm = "exact", zero_cells = "keep_margins",
                        zero_cell_value = NULL, thresholds = c("pairwise", "global"),
                        smooth = FALSE, threads = NULL, progress = interactive(),
                        fit = FALSE, level = NULL, interval = c("profile", "wald")) {
  thresholds <- match.arg(thresholds)
  interval <- match.arg(interval)
  check_level(level)
  items <- item_columns(x)
  zero_cell_value <- check_zero_cell_value(zero_cell_value)
  res <- .tetrachoric_matrix(items$columns, items$declared, items$names,
                             check_string(algorithm, "algorithm"),
                             check_string(zero_cells, "zero_cells"),
                             zero_cell_value,
                             thresholds, isTRUE(smooth), check_threads(threads),
                             isTRUE(progress) && interactive(), console_width(),
                             isTRUE(fit), level, interval)
  res$n.obs <- items$rows
  res$call <- match.call()
  structure(res, class = "tetrachoric")
}

print.tetrachoric <- function(x, digits = 2L, ...) {
  cat("Call: "); print(x$call)
  cat(if (inherits(x, "polychoric")) "polychoric correlations\n" else "tetrachoric correlations\n")
  print(round(x$rho, digits))
  cat("\n tau\n")
  print(round(x$tau, digits))
  missing <- sum(x$state[upper.tri(x$state)] != "ok")
  if (missing > 0L) cat(sprintf("\n%d pair%s without an estimate: see summary()\n", missing,
                                if (missing == 1L) "" else "s"))
  invisible(x)
}

summary.tetrachoric <- function(object, ...) {
  states <- object$state[upper.tri(object$state)]
  structure(list(items = ncol(object$rho), n.obs = object$n.obs, pairs = length(states),
                 states = table(factor(states, levels = .state_names()))),
            class = "summary.tetrachoric")
}

print.summary.tetrachoric <- function(x, ...) {
  cat(sprintf("%d items, %d respondents, %d pairs\n", x$items, x$n.obs, x$pairs))
  shown <- x$states[x$states > 0]
  for (s in names(shown)) cat(sprintf("  %-18s %d\n", s, shown[[s]]))
  invisible(x)
}

lav_moments <- function(x, ordered = TRUE, diagonal = FALSE, threads = NULL,
                        max_categories = 10L) {
  items <- item_columns(x)
  if (!isTRUE(ordered)) {
    if (!is.character(ordered))
      stop("'ordered' must be TRUE or the names of the columns of 'x'", call. = FALSE)
    continuous <- setdiff(items$names, ordered)
    if (length(continuous) > 0L)
      stop(sprintf("every item must be ordered: column%s %s %s not in 'ordered'",
                   if (length(continuous) > 1L) "s" else "",
                   paste0("'", continuous, "'", collapse = ", "),
                   if (length(continuous) > 1L) "are" else "is"), call. = FALSE)
  }
  if (!is.logical(diagonal) || length(diagonal) != 1L || is.na(diagonal))
    stop("'diagonal' must be TRUE or FALSE", call. = FALSE)
  if (!is.numeric(max_categories) || length(max_categories) != 1L || is.na(max_categories) ||
      max_categories != round(max_categories))
    stop("'max_categories' must be a whole number", call. = FALSE)
  s <- .lav_moments(items$columns, items$declared, items$names, diagonal, check_threads(threads),
                    as.integer(max_categories))
  p <- length(items$names)
  if (s$dropped > 0.1 * (s$respondents + s$dropped))
    warning(sprintf("%d of %d rows dropped for a missing response (listwise deletion)",
                    as.integer(s$dropped), as.integer(s$respondents + s$dropped)), call. = FALSE)
  statistics <- length(s$labels)
  th <- s$thresholds
  names(th) <- s$labels[seq_along(th)]
  attr(th, "th.idx") <- s$th.idx
  r <- diag(p)
  r[lower.tri(r)] <- s$correlations
  r[upper.tri(r)] <- t(r)[upper.tri(r)]
  dimnames(r) <- list(items$names, items$names)
  gamma_diagonal <- if (diagonal) s$gamma else s$gamma[seq(1L, by = statistics + 1L, length.out = statistics)]
  weights <- diag(1 / gamma_diagonal, statistics)
  dimnames(weights) <- list(s$labels, s$labels)
  # The latent responses' means are 0 by the model's scale; lavaan asks
  # for them with thresholds.
  means <- numeric(p)
  names(means) <- items$names
  out <- list(sample.cov = r, sample.mean = means, sample.th = th,
              sample.nobs = as.integer(s$respondents))
  if (!diagonal) out$NACOV <- matrix(s$gamma, statistics, statistics, dimnames = list(s$labels, s$labels))
  out$WLS.V <- weights
  state <- matrix(NA_character_, p, p, dimnames = list(items$names, items$names))
  state[lower.tri(state)] <- s$state
  state[upper.tri(state)] <- t(state)[upper.tri(state)]
  names(gamma_diagonal) <- s$labels
  structure(out, state = state, dropped = as.integer(s$dropped), gamma.diagonal = gamma_diagonal,
            class = "lav_moments")
}

print.lav_moments <- function(x, ...) {
  p <- ncol(x$sample.cov)
  cat(sprintf("WLSMV statistics of %d items: %d thresholds, %d correlations, N = %d (%d rows dropped)\n",
              p, length(x$sample.th), p * (p - 1L) / 2L, x$sample.nobs, attr(x, "dropped")))
  cat(if (is.null(x$NACOV)) "Gamma's diagonal only (WLS.V)\n" else "with Gamma (NACOV) and WLS.V\n")
  missing <- sum(attr(x, "state")[lower.tri(attr(x, "state"))] != "ok")
  if (missing > 0L) cat(sprintf("%d pair%s without an estimate\n", missing, if (missing == 1L) "" else "s"))
  invisible(x)
}

polychoric <- function(x, algorithm = "exact", zero_cells = "keep_margins",
                       zero_cell_value = NULL, thresholds = c("pairwise", "global"),
                       smooth = FALSE, threads = NULL, progress = interactive(),
                       max_categories = 10L, fit = FALSE, level = NULL,
                       interval = c("profile", "wald")) {
  thresholds <- match.arg(thresholds)
  interval <- match.arg(interval)
  check_level(level)
  items <- item_columns(x)
  zero_cell_value <- check_zero_cell_value(zero_cell_value)
  if (!is.numeric(max_categories) || length(max_categories) != 1L || is.na(max_categories) ||
      max_categories != round(max_categories))
    stop("'max_categories' must be a whole number", call. = FALSE)
  res <- .polychoric_matrix(items$columns, items$declared, items$names,
                            check_string(algorithm, "algorithm"),
                            check_string(zero_cells, "zero_cells"),
                            zero_cell_value,
                            thresholds, isTRUE(smooth), check_threads(threads),
                            isTRUE(progress) && interactive(), console_width(),
                            as.integer(max_categories), isTRUE(fit), level, interval)
  res$n.obs <- items$rows
  res$call <- match.call()
  structure(res, class = c("polychoric", "tetrachoric"))
}
