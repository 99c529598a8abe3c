// SYNOPSIS
//   double likelihood_ratio_statistic(counts, p, cells, n);
//   double chi_square_upper(df, x);
//
// DESCRIPTION
//   The G2 statistic of a table against the model and its chi-square
//   p-value.  Both are sums of positive terms.

#include "estimation/polychoric_fit.h"

#include <cmath>
#include <limits>

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kLogRootPi = 0.5723649429247000870717136756012478;  // log Gamma(1/2)

// 1 / (k (k - 1)) for k = 2 .. 18, the series' coefficients.
constexpr auto kSeries = [] {
  struct {
    double c[17];
  } w{};
  for (int k = 2; k <= 18; ++k) w.c[k - 2] = 1.0 / (k * (k - 1.0));
  return w;
}();

// t log t - t + 1 for t = 1 + u >= 0: its series sum_{k>=2} (-u)^k / (k (k - 1))
// near u = 0, where the closed form cancels; the terms fall by |u| < 0.1
// each, so the sum ends where they are below 2^-60 of it.
double deviance_term(double u) {
  if (std::fabs(u) < 0.1) {
    double power = u * u, sum = 0.0;
    for (int k = 2; k <= 18; ++k) {
      const double term = power * kSeries.c[k - 2];
      sum += (k & 1) != 0 ? -term : term;
      if (std::fabs(term) <= 0x1p-60 * sum) break;
      power *= u;
    }
    return sum;
  }
  return (1.0 + u) * std::log1p(u) - u;
}

}  // namespace

double likelihood_ratio_statistic(const double* counts, const double* p, int cells,
                                  double n) noexcept {
  double sum = 0.0;
  for (int i = 0; i < cells; ++i) {
    const double m = n * p[i];
    if (counts[i] == 0.0) {
      sum += m;
    } else if (m > 0.0) {
      sum += m * deviance_term((counts[i] - m) / m);
    } else {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  return 2.0 * sum;
}

double chi_square_upper(int df, double x) noexcept {
  if (df < 1 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0.0) return 1.0;
  if (x == HUGE_VAL) return 0.0;
  const double y = 0.5 * x, log_y = std::log(y);
  double sum = 0.0;
  if (df % 2 == 0) {
    double log_factorial = 0.0;  // log k!
    for (int k = 0; k < df / 2; ++k) {
      if (k > 0) log_factorial += std::log(static_cast<double>(k));
      sum += std::exp(-y + k * log_y - log_factorial);
    }
    return sum < 1.0 ? sum : 1.0;
  }
  sum = std::erfc(std::sqrt(y));
  double log_gamma = kLogRootPi;  // log Gamma(k + 1/2), from k = 0
  for (int k = 1; k <= (df - 1) / 2; ++k) {
    log_gamma += std::log(k - 0.5);
    sum += std::exp(-y + (k - 0.5) * log_y - log_gamma);
  }
  return sum < 1.0 ? sum : 1.0;
}

}  // namespace tetrachoric::inline v2::detail
