// The fit of the latent bivariate normal model to a table.
#pragma once

namespace tetrachoric::inline v2::detail {

// The likelihood-ratio statistic of `cells` observed counts (sum n) against
// the model's probabilities p (sum 1 over the same cells):
//   G2 = 2 sum n_i log(n_i / m_i),  m_i = n p_i,
// summed as 2 sum m_i d(n_i / m_i), d(t) = t log t - t + 1, whose terms are
// never negative (sum m_i = n), so that a well-fitting table's small G2 is
// not the difference of large terms.  NaN if a counted cell has p_i = 0.
double likelihood_ratio_statistic(const double* counts, const double* p, int cells,
                                  double n) noexcept;

// P(chi-square on df degrees of freedom > x), df >= 1, x >= 0: for even
// df the Poisson sum e^-y sum_{k < df/2} y^k / k!, for odd df
// erfc(sqrt y) + e^-y sum_{k=1}^{(df-1)/2} y^(k-1/2) / Gamma(k + 1/2),
// y = x / 2, each term from its logarithm (positive terms only).  NaN for
// df < 1 or x NaN.
double chi_square_upper(int df, double x) noexcept;

}  // namespace tetrachoric::inline v2::detail
