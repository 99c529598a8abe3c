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

check_string <- function(value, name) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be a single string", name), call. = FALSE)
  value
}

estimate_table <- function(x, algorithm = "exact", zero_cells = "keep_margins",
                           zero_cell_value = NULL, thresholds = NULL, level = 0.95,
                           interval = c("profile", "wald")) {
  interval <- match.arg(interval)
  if (!is.numeric(x) || length(x) != 4L || (!is.null(dim(x)) && !identical(as.integer(dim(x)), c(2L, 2L))))
    stop("'x' must be a 2 x 2 table or matrix of counts (a, b in the first row)", call. = FALSE)
  cells <- if (is.null(dim(x))) as.numeric(x) else as.numeric(t(x))  # a, b, c, d
  if (!is.null(zero_cell_value) && (!is.numeric(zero_cell_value) || length(zero_cell_value) != 1L))
    stop("'zero_cell_value' must be NULL or a single number", call. = FALSE)
  if (!is.null(thresholds) && (!is.numeric(thresholds) || length(thresholds) != 2L))
    stop("'thresholds' must be NULL or two numbers (row item, column item)", call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("'level' must be a number strictly between 0 and 1", call. = FALSE)
  e <- .estimate_table(cells, check_string(algorithm, "algorithm"),
                       check_string(zero_cells, "zero_cells"),
                       if (is.null(zero_cell_value)) NULL else as.numeric(zero_cell_value),
                       if (is.null(thresholds)) NULL else as.numeric(thresholds), level, interval)
  e$table <- matrix(cells, 2L, 2L, byrow = TRUE)
  e$level <- level
  structure(e, class = "tetrachoric_estimate")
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
                        smooth = FALSE, threads = NULL, progress = interactive()) {
  thresholds <- match.arg(thresholds)
  items <- item_columns(x)
  if (!is.null(zero_cell_value) && (!is.numeric(zero_cell_value) || length(zero_cell_value) != 1L))
    stop("'zero_cell_value' must be NULL or a single number", call. = FALSE)
  res <- .tetrachoric_matrix(items$columns, items$declared, items$names,
                             check_string(algorithm, "algorithm"),
                             check_string(zero_cells, "zero_cells"),
                             if (is.null(zero_cell_value)) NULL else as.numeric(zero_cell_value),
                             thresholds, isTRUE(smooth), check_threads(threads),
                             isTRUE(progress) && interactive(), console_width())
  res$n.obs <- items$rows
  res$call <- match.call()
  structure(res, class = "tetrachoric")
}

print.tetrachoric <- function(x, digits = 2L, ...) {
  cat("Call: "); print(x$call)
  cat("tetrachoric correlations\n")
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
