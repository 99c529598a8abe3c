// Pearson's tetrachoric series for the bivariate normal orthants of a
// grid of thresholds at one correlation.
#pragma once

namespace tetrachoric::inline v2::detail {

// At most this many terms are summed (|r| up to about 0.72).
inline constexpr int kSeriesTerms = 128;

// The number of terms after which the series' remainder is below
// 2^-60 K^2 sqrt(phi(h) phi(k) / 2 pi) (K from Cramer's inequality),
// whatever h and k are, rounded up to an even number; 0 where |r| needs
// more than kSeriesTerms.
int series_terms(double r) noexcept;

// He_m(x) / sqrt(m!) for from <= m < terms: the probabilists' Hermite
// polynomials, scaled to within about e^(x^2 / 4) of 1, by their
// three-term recurrence; out[t] for x[t], t < count, side by side, its
// entries below `from` already filled (a table extended is bit for bit the
// one filled at once).
struct alignas(16) hermite_table {
  double at[kSeriesTerms];
};
void scaled_hermite(const double* x, int count, int from, int terms, hermite_table* out) noexcept;

// For every corner (i, j) of `rows` thresholds h_i and `cols` thresholds
// k_j (their tables), at correlation r = rho and r = -rho:
//   at_rho[i * cols + j]   = sum_{m < terms} r^(m+1) / (m+1) He_m(h_i) He_m(k_j) / m!,
//   at_minus[i * cols + j] = the same at -rho,
//   size[i * cols + j]     = the sum of the terms' magnitudes (the same at both).
void series_sums(const hermite_table* row, int rows, const hermite_table* col, int cols,
                 double rho, int terms, double* at_rho, double* at_minus, double* size) noexcept;

// Phi2(h, k; r) = P(X < h, Y < k) = Phi(h) Phi(k) + phi(h) phi(k) sum,
// from a corner's sums and its tails Phi(h), Phi(k) and densities
// phi(h), phi(k); NaN where the series would cost digits: where the
// terms are more than eight times the result, or the remainder could
// exceed 2^-54 of it.
double series_orthant(double sum, double size, double tail_h, double tail_k, double density_h,
                      double density_k) noexcept;

}  // namespace tetrachoric::inline v2::detail
