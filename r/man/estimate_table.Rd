\name{estimate_table}
\alias{estimate_table}
\alias{print.tetrachoric_estimate}
\alias{print.polychoric_estimate}
\title{The Tetrachoric or Polychoric Correlation of One Table}
\description{
Estimates the correlation of two standard normal variables that, each cut
at its thresholds, would produce the table's cells: the tetrachoric
correlation of a 2 x 2 table, the polychoric correlation (Olsson's
two-step estimate) of an r x c one.
}
\usage{
estimate_table(x, algorithm = "exact", zero_cells = "keep_margins",
               zero_cell_value = NULL, thresholds = NULL, level = 0.95,
               interval = c("profile", "wald"))
\method{print}{tetrachoric_estimate}(x, digits = 4L, ...)
\method{print}{polychoric_estimate}(x, digits = 4L, ...)
}
\arguments{
\item{x}{a matrix or \code{table} of counts, 2 to 32 rows and columns,
  categories in their order: for 2 x 2, \code{x[1, ]} the first row (a,
  b), \code{x[, 1]} the first column (a, c); or the four counts a, b, c, d
  as a vector.  Counts need not be whole numbers.  A row or column without
  counts is dropped; a table that so reduces to 2 x 2 is the 2 x 2
  estimate, bit for bit.  For \code{print}, an estimate.}
\item{algorithm}{\code{"exact"} (the root to double precision) or
  \code{"classic"} (the console program's series and quadrature).}
\item{zero_cells}{what an empty cell gets: \code{"keep_margins"} (in a
  2 x 2 table, half a unit moved onto its diagonal, so the margins stay;
  in a larger one nothing) or \code{"replace"} (the cell becomes
  \code{zero_cell_value}, psych's \code{correct}).}
\item{zero_cell_value}{the value of an empty cell under \code{"replace"}
  (0.5 when \code{NULL}); giving it with \code{"keep_margins"} is an error.}
\item{thresholds}{\code{NULL}, or the thresholds to hold fixed, then r
  maximises the likelihood at them: for a 2 x 2 table the two (row item,
  column item), for an r x c table a list of the r - 1 row and the c - 1
  column thresholds, increasing.}
\item{level}{the confidence level of the interval.}
\item{interval}{\code{"profile"}: the profile-likelihood interval of the
  table as observed (the thresholds re-fitted at each rho), which reaches
  -1 or +1 where an empty cell allows it; \code{"wald"}: the Wald interval
  on Fisher's z scale of the estimate, which fails in sparse tables.}
\item{digits}{digits to print.}
\item{...}{ignored.}
}
\value{
An object of class \code{"tetrachoric_estimate"}: a list of \code{r},
\code{se}, \code{se_at_zero}, \code{p.value} (the test of independence),
\code{thresholds} (row, column), \code{method}, \code{state} (\code{"ok"},
or why there is no estimate, when the numbers are \code{NA}),
\code{corrected}, \code{conf.int} (the interval), \code{interval} (its
method), \code{interval_state} (why there is none, when its bounds are
\code{NA}),
\code{table} and \code{level}.  An r x c table's is of class
\code{c("polychoric_estimate", "tetrachoric_estimate")}, with
\code{thresholds} a list of \code{rows} and \code{cols}, and also
\code{se_known_thresholds} (the thresholds taken as known), \code{g2},
\code{fit.df} and \code{fit.p.value} (the likelihood-ratio test of the
latent bivariate normality) and \code{shape} (the rows and columns
estimated, after dropping empty ones).
}
\examples{
e <- estimate_table(matrix(c(30, 20, 10, 40), 2, byrow = TRUE))
e
e$r
estimate_table(c(0, 10, 10, 20))          # an empty cell, margins kept
estimate_table(c(-1, 2, 3, 4))$state      # "bad_table"
estimate_table(matrix(c(20, 10, 5, 10, 30, 10, 5, 10, 20), 3, byrow = TRUE))
}
