\name{polychoric}
\alias{polychoric}
\title{The Matrix of Polychoric Correlations of Ordinal Items}
\description{
Every pair's polychoric correlation (Olsson's two-step estimate, or with
each item's thresholds from all its responses), over the respondents who
answered both (pairwise deletion), with what psych's \code{polychoric}
returns (\code{rho}, \code{tau}, \code{n.obs}) and each pair's standard
error, p-value, count and state.  A pair of two binary items is the
tetrachoric estimate of \code{\link{tetrachoric}}, bit for bit.
}
\usage{
polychoric(x, algorithm = "exact", zero_cells = "keep_margins",
           zero_cell_value = NULL, thresholds = c("pairwise", "global"),
           smooth = FALSE, threads = NULL, progress = interactive(),
           max_categories = 10L, fit = FALSE, level = NULL,
           interval = c("profile", "wald"))
}
\arguments{
\item{x}{a data frame or matrix, one column per item, one row per
  respondent, each item of 2 to \code{max_categories} ordered categories:
  ordered factors in their level order, numbers (and logicals) in their
  numeric order, texts and unordered factors only when their labels are
  numbers or they have two values (by the bytes of their labels).  A
  factor of more than two levels whose order is not declared is an error
  naming the column: make it \code{ordered()}.  \code{NA} is missing.}
\item{algorithm}{\code{"exact"}; \code{"classic"} is for 2 x 2 tables and
  an error when an item has more than two categories.}
\item{zero_cells, zero_cell_value}{empty cells: of a 2 x 2 table as for
  \code{\link{estimate_table}}; of a larger table, under
  \code{"keep_margins"} nothing is added, under \code{"replace"} every empty
  cell becomes \code{zero_cell_value} (0.5 when \code{NULL}).}
\item{thresholds}{\code{"pairwise"}: each pair's thresholds from its own
  table; \code{"global"}: from all of each item's responses, r then the
  maximum-likelihood estimate with them held fixed (psych's default).}
\item{smooth, threads, progress, fit, level, interval}{as for
  \code{\link{tetrachoric}}.}
\item{max_categories}{the most categories an item may have (at most 32):
  a column with more looks continuous and is an error naming it.}
}
\details{
psych's \code{polychoric(x)} (global thresholds, whose tables it does not
correct) is \code{thresholds = "global"}; psych's \code{polychoric(x,
global = FALSE, correct = 0)} is the default.  Both agree within 1e-4, the
tolerance of psych's optimiser.
}
\value{
An object of class \code{c("polychoric", "tetrachoric")}: as for
\code{\link{tetrachoric}}, with \code{tau} a matrix of thresholds, one row
per item, the lowest first, \code{Inf} beyond an item's last category
(\code{NA} for an item without responses), and \code{levels} each item's
categories, the lowest first.
}
\examples{
set.seed(1)
z <- matrix(rnorm(900), 300) \%*\% chol(matrix(c(1, .5, .3, .5, 1, .4, .3, .4, 1), 3))
x <- as.data.frame(apply(z, 2, findInterval, c(-1, 0, 1)) + 1)
r <- polychoric(x, threads = 1)
r
r$tau
}
