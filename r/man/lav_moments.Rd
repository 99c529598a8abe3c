\name{lav_moments}
\alias{lav_moments}
\alias{print.lav_moments}
\title{The Sample Statistics of a WLSMV Fit, for lavaan}
\description{
What lavaan's WLSMV estimator takes from binary and ordinal items, computed from
the rows that answered every item (listwise deletion, lavaan's default for
categorical data): each item's thresholds, every pair's correlation with
the thresholds held fixed, and their asymptotic covariance matrix Gamma
(lavaan's \code{NACOV}, N times the covariance of the statistics, by the
sandwich of Muthen (1984)), with the diagonal weights of DWLS.  The
elements are named and ordered as lavaan names and orders them, so that
they are the arguments of \code{lavaan::cfa} (or \code{sem}) of the same
names.
}
\usage{
lav_moments(x, ordered = TRUE, diagonal = FALSE, threads = NULL,
            max_categories = 10L)
\method{print}{lav_moments}(x, ...)
}
\arguments{
\item{x}{a data frame or matrix of binary and ordinal items, coded as
  for \code{\link{polychoric}}.  For \code{print}, a result.}
\item{ordered}{\code{TRUE}, or the names of the ordered columns as lavaan
  takes them: every column of \code{x} must be one.}
\item{diagonal}{only the diagonal of Gamma (what the weights need), for
  numbers of items whose full Gamma would not fit in memory (it has
  (p + p (p - 1) / 2)^2 elements for p items); \code{NACOV} is then left
  out, and lavaan's robust standard errors with it.}
\item{threads}{as for \code{\link{tetrachoric}}.}
\item{max_categories}{as for \code{\link{polychoric}}.}
\item{...}{ignored.}
}
\value{
An object of class \code{"lav_moments"}: a list of \code{sample.cov} (the
correlations, items x items), \code{sample.mean} (0 for each item, the
latent responses' scale), \code{sample.th} (the thresholds, item by
item, named \code{x1|t1}, \code{x1|t2}, ..., with lavaan's \code{th.idx}
attribute, the item of each),
\code{sample.nobs} (N), \code{NACOV} (Gamma, thresholds first, then the
correlations of the lower triangle column by column, \code{x1~~x2},
\code{x1~~x3}, ...) and \code{WLS.V} (the DWLS weights, the inverse of
Gamma's diagonal); attributes \code{dropped} (rows left out),
\code{state} (why a pair has no correlation) and \code{gamma.diagonal}.
More than a tenth of the rows dropped is a warning.
}
\details{
lavaan 0.6.14 finds no starting values for the thresholds of a model fitted
from sample statistics, warns and prints them; \code{start = "simple"}
gives it starting values that need none.
}
\examples{
set.seed(1)
f <- rnorm(500)
x <- as.data.frame(sapply(1:6, function(j) as.integer(0.7 * f + 0.7 * rnorm(500) > j / 6 - 0.5)))
m <- lav_moments(x, threads = 1)
m
if (requireNamespace("lavaan", quietly = TRUE)) {
  fit <- lavaan::cfa("f =~ V1 + V2 + V3 + V4 + V5 + V6", sample.cov = m$sample.cov,
                     sample.mean = m$sample.mean, sample.th = m$sample.th,
                     sample.nobs = m$sample.nobs, NACOV = m$NACOV, WLS.V = m$WLS.V,
                     estimator = "WLSMV", ordered = names(x), start = "simple")
  lavaan::parameterEstimates(fit)[1:6, ]
}
}
