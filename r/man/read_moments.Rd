\name{read_moments}
\alias{read_moments}
\title{Read the Moments that tetrachoric-matrix Wrote}
\description{
Reads the directory that \code{tetrachoric-matrix --moments DIR} writes:
the thresholds, the correlations and their asymptotic covariance matrix
Gamma of the respondents who answered every item, what lavaan's WLSMV
estimator takes from categorical data, in lavaan's order and labels.
}
\usage{
read_moments(path)
}
\arguments{
\item{path}{the directory.}
}
\details{
The numbers are read from the directory's binary files (little-endian
doubles), so that they are the library's exactly; its CSV files give the
names, labels and states.
}
\value{
A list of
\code{items} (the item names),
\code{thresholds} (named \code{x1|t1}, ..., with the attribute
\code{th.idx}, each threshold's item, as lavaan's \code{sample.th} wants),
\code{correlations} (the items x items matrix, for \code{sample.cov}),
\code{states} (each correlation's state, \code{"ok"} or why it has no
estimate, named \code{x1~~x2}, ...),
\code{gamma} (Gamma, N times the asymptotic covariance of the statistics,
lavaan's \code{NACOV}, with the labels as dimnames; its diagonal alone, a
named vector, when the command was given \code{--gamma-diagonal}),
\code{diagonal_only},
\code{n} (the respondents used, for \code{sample.nobs}) and
\code{dropped} (those left out).
}
\examples{
\dontrun{
# tetrachoric-matrix --moments items.moments items.csv
m <- read_moments("items.moments")
fit <- lavaan::cfa("f =~ x1 + x2 + x3 + x4", sample.cov = m$correlations,
                   sample.th = m$thresholds, NACOV = m$gamma,
                   WLS.V = diag(1 / diag(m$gamma)), sample.nobs = m$n,
                   estimator = "WLSMV", ordered = m$items)
}
}
