// SYNOPSIS
//   int terms = series_terms(r);
//   scaled_hermite(x, count, from, terms, tables);
//   series_sums(row, rows, col, cols, rho, terms, at_rho, at_minus, size);
//   double p = series_orthant(sum, size, tail_h, tail_k, density_h, density_k);
//
// DESCRIPTION
//   Pearson's tetrachoric series (1900), Mehler's expansion of the
//   bivariate normal density integrated in the correlation:
//     Phi2(h, k; r) = Phi(h) Phi(k)
//                     + phi(h) phi(k) sum_{m>=0} r^(m+1) / (m+1) A_m(h) A_m(k),
//   with A_m = He_m / sqrt(m!), A_(m+1)(x) = (x A_m(x) - sqrt(m) A_(m-1)(x)) / sqrt(m+1).
//   By Cramer's inequality |A_m(x)| <= K e^(x^2 / 4) (K = 1.086435,
//   Abramowitz and Stegun 22.14.17), so the
//   remainder after M terms is at most
//     K^2 sqrt(phi(h) phi(k) / 2 pi) |r|^(M+1) / ((M+1) (1 - |r|)).
//   The tables of A_m belong to the thresholds, not to the corners, so a
//   grid of r x c thresholds costs (r + c) tables and then a product and an
//   addition per term per corner, no exponential: at |r| = 0.5, 56 terms,
//   against 12 to 20 exponentials per corner by Gauss-Legendre.
//
//   The series is exact to rounding where its terms do not cancel much:
//   its sum of magnitudes, with the tails' product, within eight times the
//   result.  Against 30-digit references on random corners (|r| < 0.72,
//   -2.6 < h, k < 0), it is 1.1e-15 off at worst where that ratio is below
//   4 (256 corners) and 3.1e-15 between 4 and 8 (2,282), about what the
//   integrals keep; between 8 and 16 it was 6.6e-15.  Elsewhere (strong
//   correlations, an orthant far smaller than the densities) the caller
//   takes the bivariate normal's own methods.

#include "estimation/tetrachoric_series.h"

#include <tetrachoric/polychoric.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kCramerSquared = 1.0865 * 1.0865;  // K^2, K rounded up
constexpr double kTwoPi = 6.283185307179586476925286766559;

constexpr int kMaxThresholds = max_categories - 1;

// sqrt(m), 1 / sqrt(m) and 1 / (m + 1), m < kSeriesTerms + 1.
struct series_constants {
  std::array<double, kSeriesTerms + 1> root, inverse_root, reciprocal;
};
const series_constants kConstants = [] {
  series_constants c;
  for (int m = 0; m <= kSeriesTerms; ++m) {
    const auto at = static_cast<std::size_t>(m);
    c.root[at] = std::sqrt(static_cast<double>(m));
    c.inverse_root[at] = m == 0 ? 0.0 : 1.0 / c.root[at];
    c.reciprocal[at] = 1.0 / (m + 1.0);
  }
  return c;
}();

}  // namespace

int series_terms(double r) noexcept {
  const double a = std::fabs(r);
  if (!(a < 1.0)) return 0;
  // The remainder's bound over K^2 sqrt(phi phi / 2 pi), after m terms,
  // |r|^(m+1) / ((m+1) (1 - |r|)), against 2^-60.
  double power = a;  // |r|^(m+1)
  for (int m = 1; m <= kSeriesTerms; ++m) {
    power *= a;
    if (power <= 0x1p-60 * ((m + 1.0) * (1.0 - a))) return m + (m & 1);  // in pairs
  }
  return 0;
}

void scaled_hermite(const double* x, int count, int from, int terms, hermite_table* out) noexcept {
  const auto &root = kConstants.root, &inverse = kConstants.inverse_root;
  for (int t = 0; t < count; ++t) {
    if (from <= 0) out[t].at[0] = 1.0;
    if (from <= 1 && terms > 1) out[t].at[1] = x[t];
  }
  // The thresholds innermost: their recurrences overlap.
  for (int m = from > 2 ? from - 1 : 1; m + 1 < terms; ++m) {
    const double rm = root[static_cast<std::size_t>(m)], next = inverse[static_cast<std::size_t>(m + 1)];
    for (int t = 0; t < count; ++t) out[t].at[m + 1] = (x[t] * out[t].at[m] - rm * out[t].at[m - 1]) * next;
  }
}

void series_sums(const hermite_table* row, int rows, const hermite_table* col, int cols,
                 double rho, int terms, double* at_rho, double* at_minus, double* size) noexcept {
  // The weights rho^(m+1) / (m+1) go into the columns' tables, and each
  // corner is a dot product, in pairs of terms (m, m + 1): one lane sums
  // the odd powers of rho, the other the even ones, whose sign -rho keeps.
  hermite_table weighted[kMaxThresholds];
  for (int j = 0; j < cols; ++j) {
    double power = rho;
    for (int m = 0; m < terms; ++m) {
      weighted[j].at[m] = power * kConstants.reciprocal[static_cast<std::size_t>(m)] * col[j].at[m];
      power *= rho;
    }
  }
  using lanes = double __attribute__((vector_size(16)));
  using lane_bits = long long __attribute__((vector_size(16)));
  const lane_bits magnitude = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  const auto load = [](const double* p) {
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  for (int i = 0; i < rows; ++i) {
    const double* a = row[i].at;
    for (int j = 0; j < cols; ++j) {
      const double* b = weighted[j].at;
      lanes sum = {0.0, 0.0}, magnitudes = {0.0, 0.0};
      for (int m = 0; m < terms; m += 2) {
        const lanes t = load(a + m) * load(b + m);
        sum += t;
        magnitudes += reinterpret_cast<lanes>(reinterpret_cast<lane_bits>(t) & magnitude);
      }
      const int c = i * cols + j;
      at_rho[c] = sum[1] + sum[0];
      at_minus[c] = sum[1] - sum[0];
      size[c] = magnitudes[1] + magnitudes[0];
    }
  }
}

double series_orthant(double sum, double size, double tail_h, double tail_k, double density_h,
                      double density_k) noexcept {
  const double independent = tail_h * tail_k, densities = density_h * density_k;
  const double p = independent + densities * sum;
  if (!(independent + densities * size <= 8.0 * p)) return std::numeric_limits<double>::quiet_NaN();
  // series_terms left a remainder below 2^-60 K^2 sqrt(phi phi / 2 pi).
  if (!(kCramerSquared * std::sqrt(densities / kTwoPi) <= 0x1p6 * p))
    return std::numeric_limits<double>::quiet_NaN();
  return p;
}

}  // namespace tetrachoric::inline v2::detail
