\name{tetrachoric}
\alias{tetrachoric}
\alias{print.tetrachoric}
\alias{summary.tetrachoric}
\alias{print.summary.tetrachoric}
\title{The Matrix of Tetrachoric Correlations of Binary Items}
\description{
Every pair's tetrachoric correlation, over the respondents who answered
both (pairwise deletion), with what psych's \code{tetrachoric} returns
(\code{rho}, \code{tau}, \code{n.obs}), so that code written for it keeps
working, and each pair's standard error, p-value, count and state.
}
\usage{
tetrachoric(x, algorithm = "exact", zero_cells = "keep_margins",
            zero_cell_value = NULL, thresholds = c("pairwise", "global"),
            smooth = FALSE, threads = NULL, progress = interactive(),
            fit = FALSE, level = NULL, interval = c("profile", "wald"))
\method{print}{tetrachoric}(x, digits = 2L, ...)
\method{summary}{tetrachoric}(object, ...)
}
\arguments{
\item{x}{a data frame or matrix, one column per item, one row per
  respondent, each item of two values: numbers (ordered numerically),
  logicals (\code{FALSE} < \code{TRUE}), texts or factors of two levels
  (ordered by the bytes of their labels, in every locale), ordered factors
  (in their level order).  \code{NA} and the texts \code{""}, \code{"NA"},
  \code{"NaN"}, \code{"nan"} and \code{"."} are missing.  For
  \code{print}, a result.}
\item{algorithm, zero_cells, zero_cell_value}{as for
  \code{\link{estimate_table}}.}
\item{thresholds}{\code{"pairwise"}: each pair's thresholds from its own
  table; \code{"global"}: from all of each item's responses, r then the
  maximum-likelihood estimate with them held fixed (psych's default).}
\item{smooth}{also the nearest positive semi-definite correlation matrix,
  by eigenvalue clipping (\code{rho.smoothed}).}
\item{threads}{\code{NULL} (every core, two under \command{R CMD check}),
  0 for every core, or a number.}
\item{progress}{in an interactive session, a progress bar (in the style
  of \code{utils::txtProgressBar}) for each stage of work that lasts more
  than half a second; never outside one.}
\item{fit}{also each pair's \code{se_known_thresholds} (the thresholds
  taken as known) and the likelihood-ratio test of the latent bivariate
  normality (\code{g2}, \code{fit.df}, \code{fit.p.value}; a 2 x 2 table
  has 0 degrees of freedom, which the model always fits).}
\item{level, interval}{\code{NULL}, or the level of each pair's
  confidence interval, by \code{interval} as for
  \code{\link{estimate_table}}: matrices \code{lower}, \code{upper} and
  \code{interval_state}, each pair's the interval of its table.}
\item{object}{a result.}
\item{digits}{digits to print.}
\item{...}{ignored.}
}
\details{
psych's defaults (\code{correct = 0.5} on empty cells, global thresholds)
are \code{zero_cells = "replace", thresholds = "global"}.  An interrupt
(Ctrl-C, Esc) stops the computation within a fraction of a second (the
engine looks for one about ten times a second) and leaves nothing behind.
}
\value{
An object of class \code{"tetrachoric"}: a list of \code{rho}, \code{se},
\code{p.value} (items x items, \code{NA} where a pair has no estimate),
\code{tau} (each item's threshold), \code{n} (respondents of each pair),
\code{state} (\code{"ok"} or why a pair has none), \code{levels} (each
item's two values, the 0 first), \code{n.obs} (rows of \code{x}), \code{call}, and with \code{smooth} \code{rho.smoothed} and
\code{smoothing}.
}
\examples{
set.seed(1)
z <- matrix(rnorm(600), 200) \%*\% chol(matrix(c(1, .5, .3, .5, 1, .4, .3, .4, 1), 3))
x <- as.data.frame(1 * (z > 0.2))
r <- tetrachoric(x, threads = 1)
r
summary(r)
r$rho["V1", "V2"]
}
