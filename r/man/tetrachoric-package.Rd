\name{tetrachoric-package}
\alias{tetrachoric-package}
\docType{package}
\title{Fast Exact Tetrachoric Correlations}
\description{
The tetrachoric correlation of a 2 x 2 table (\code{\link{estimate_table}})
and the matrix of every pair of binary items of a data set
(\code{\link{tetrachoric}}), computed by the C++ library of the
\code{tetrachoric} project: the exact root of the bivariate normal cell
probability, pair tables counted by popcounts of bit-packed items, every
pair estimated in parallel.

Threads: every core by default, two when \env{_R_CHECK_LIMIT_CORES_} is set
(as \command{R CMD check} sets it), or what the \code{threads} argument says.
}
\seealso{\code{\link{tetrachoric}}, \code{\link{estimate_table}}}
\keyword{package}
