// SYNOPSIS
//   double PPND(const double& p, std::int32_t& fault);
//
// DESCRIPTION
//   The percentage point z of the standard normal distribution with
//   lower-tail area p.  A ratio of cubic and quartic polynomials in
//   (p - 0.5)^2 covers 0.08 <= p <= 0.92; in the tails a ratio of
//   polynomials in sqrt(-log(min(p, 1 - p))).  The result is this
//   approximation, accurate to about 3.3e-9 for 0.01 <= p <= 0.99 and
//   coarser in the far tails, and it is the required result: callers
//   depend on these exact values, not on the exact quantile.
//
// REFERENCE
//   Beasley, J. D. and Springer, S. G. (1977).  Algorithm AS 111: The
//   percentage points of the normal distribution.  Applied Statistics,
//   26, 118-121.

#include <cmath>

#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

constexpr double kSplit = 0.42;

// Central region: numerator a0..a3, denominator 1, b1..b4, in s = q * q.
constexpr double kA0 = 2.50662823884;
constexpr double kA1 = -18.61500062529;
constexpr double kA2 = 41.39119773534;
constexpr double kA3 = -25.44106049637;
constexpr double kB1 = -8.4735109309;
constexpr double kB2 = 23.08336743743;
constexpr double kB3 = -21.06224101826;
constexpr double kB4 = 3.13082909833;

// Tails: numerator c0..c3, denominator 1, d1, d2, in w = sqrt(-log(m)).
constexpr double kC0 = -2.78718931138;
constexpr double kC1 = -2.29796479134;
constexpr double kC2 = 4.85014127135;
constexpr double kC3 = 2.32121276858;
constexpr double kD1 = 3.54388924762;
constexpr double kD2 = 1.63706781897;

}  // namespace

double PPND(const double& p, std::int32_t& fault) {
  fault = 0;
  const double q = p - 0.5;
  if (std::fabs(q) <= kSplit) {  // 0.08 <= p <= 0.92, both ends included
    const double s = q * q;
    return (((kA3 * s + kA2) * s + kA1) * s + kA0) * q /
           ((((kB4 * s + kB3) * s + kB2) * s + kB1) * s + 1.0);
  }
  // p < 0.08 or p > 0.92: work with the nearer tail's probability m.
  const double m = q > 0.0 ? 1.0 - p : p;
  if (!(m > 0.0)) {  // p <= 0 or p >= 1 (a NaN lands here too)
    fault = 1;
    return 0.0;
  }
  const double w = std::sqrt(-std::log(m));
  const double value = (((kC3 * w + kC2) * w + kC1) * w + kC0) / ((kD2 * w + kD1) * w + 1.0);
  return q < 0.0 ? -value : value;
}

}  // namespace tetrachoric
