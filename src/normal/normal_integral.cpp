// SYNOPSIS
//   double normal_lower(double x);          Phi(x)
//   double normal_upper(double x);          1 - Phi(x)
//   double normal_between(double lo, double hi);
//   normal_point normal_point_at(double x);
//   double normal_between(normal_point lo, normal_point hi);
//   double normal_density(double x);
//
// DESCRIPTION
//   The normal integral by W. J. Cody's rational Chebyshev approximations
//   (the ANORM routine of his SPECFUN package), accurate to about 1e-16
//   relative in each tail.  Three ranges of |x|:
//     |x| <= 0.66291         a ratio of degree-4 polynomials in x^2 for
//                            Phi(x) - 1/2 (0.254 <= Phi(x) <= 0.746);
//     0.66291 < |x| <= 5.657 (sqrt 32) a ratio of degree-8 polynomials in
//                            |x| for the tail area times exp(x^2 / 2);
//     |x| > 5.657            the asymptotic form (1/sqrt(2 pi) - R(1/x^2)) / |x|
//                            times exp(-x^2 / 2), R a ratio of degree-5
//                            polynomials.
//   Outside the central range the tail area is computed first and the other
//   side as its complement, so both sides keep their relative accuracy.
//   exp(-x^2 / 2) is formed as exp(-x0^2 / 2) exp(-(x - x0)(x + x0) / 2)
//   with x0 = x rounded down to a multiple of 1/16: x0^2 is exact, and the
//   rounding error of x^2 (up to 38^2 ulps of the exponent) is not
//   multiplied into the result.
//
// REFERENCE
//   Cody, W. J. (1969).  Rational Chebyshev approximations for the error
//   function.  Mathematics of Computation, 23, 631-637.
//   Cody, W. J. (1993).  Algorithm 715: SPECFUN, a portable FORTRAN package
//   of special function routines and test drivers.  ACM Transactions on
//   Mathematical Software, 19, 22-32.

#include "normal/normal_integral.h"

#include <cmath>

namespace tetrachoric::inline v2::detail {
namespace {

// |x| <= 0.66291: Phi(x) = 1/2 + x (a0 + ... a4 x^8) / (b0 + ... + x^8)
// (Horner order as in ANORM: a4 is the leading coefficient, a3 the constant).
constexpr double kA[5] = {2.2352520354606839287, 161.02823106855587881, 1067.6894854603709582,
                          18154.981253343561249, 0.065682337918207449113};
constexpr double kB[4] = {47.20258190468824187, 976.09855173777669322, 10260.932208618978205,
                          45507.789335026729956};
// 0.66291 < |x| <= sqrt(32): tail area = exp(-x^2 / 2) C(|x|) / D(|x|).
constexpr double kC[9] = {0.39894151208813466764, 8.8831497943883759412, 93.506656132177855979,
                          597.27027639480026226,  2494.5375852903726711, 6848.1904505362823326,
                          11602.651437647350124,  9842.7148383839780218, 1.0765576773720192317e-8};
constexpr double kD[8] = {22.266688044328115691, 235.38790178262499861, 1519.377599407554805,
                          6485.558298266760755,  18615.571640885098091, 34900.952721145977266,
                          38912.003286093271411, 19685.429676859990727};
// |x| > sqrt(32): tail area = exp(-x^2 / 2) (1/sqrt(2 pi) - P(1/x^2) / Q(1/x^2)) / |x|.
constexpr double kP[6] = {0.21589853405795699,     0.1274011611602473639, 0.022235277870649807,
                          0.001421619193227893466, 2.9112874951168792e-5, 0.02307344176494017303};
constexpr double kQ[5] = {1.28426009614491121, 0.468238212480865118, 0.0659881378689285515,
                          0.00378239633202758244, 7.29751555083966205e-5};

constexpr double kCentral = 0.66291;          // the approximations' first break point
constexpr double kRootOf32 = 5.656854249492380195;  // sqrt(32), the second
constexpr double kUnderflow = 38.5;           // exp(-x^2 / 2) / x underflows beyond
constexpr double kOneOverSqrtTwoPi = 0.398942280401432677939946059934;  // not in <numbers>

// exp(-x^2 / 2) with x^2 split into an exact part and a small remainder.
double gauss(double x) {
  const double x0 = std::trunc(x * 16.0) / 16.0;
  const double rest = (x - x0) * (x + x0);
  return std::exp(-x0 * x0 * 0.5) * std::exp(-rest * 0.5);
}

// The area beyond |x| in the tail of x (|x| > kCentral).
double tail(double y) {
  if (y > kUnderflow) return 0.0;
  if (y <= kRootOf32) {
    double num = kC[8] * y;
    double den = y;
    for (int i = 0; i < 7; ++i) {
      num = (num + kC[i]) * y;
      den = (den + kD[i]) * y;
    }
    return gauss(y) * ((num + kC[7]) / (den + kD[7]));
  }
  const double s = 1.0 / (y * y);
  double num = kP[5] * s;
  double den = s;
  for (int i = 0; i < 4; ++i) {
    num = (num + kP[i]) * s;
    den = (den + kQ[i]) * s;
  }
  const double r = s * (num + kP[4]) / (den + kQ[4]);
  return gauss(y) * ((kOneOverSqrtTwoPi - r) / y);
}

// Phi(x) - 1/2 for |x| <= kCentral.
double central(double x) {
  const double s = x * x;
  double num = kA[4] * s;
  double den = s;
  for (int i = 0; i < 3; ++i) {
    num = (num + kA[i]) * s;
    den = (den + kB[i]) * s;
  }
  return x * (num + kA[3]) / (den + kB[3]);
}

}  // namespace

double normal_lower(double x) noexcept {
  if (std::isnan(x)) return x;
  const double y = std::fabs(x);
  if (y <= kCentral) return 0.5 + central(x);
  const double t = tail(y);
  return x < 0.0 ? t : 1.0 - t;
}

double normal_upper(double x) noexcept { return normal_lower(-x); }

double normal_between(double lo, double hi) noexcept {
  if (!(lo < hi)) return 0.0;
  if (hi <= 0.0) return normal_lower(hi) - normal_lower(lo);  // both in the lower tail
  if (lo >= 0.0) return normal_upper(lo) - normal_upper(hi);  // both in the upper tail
  // Across 0: the two halves, each without cancellation.
  const double left = std::fabs(lo) <= kCentral ? -central(lo) : 0.5 - tail(-lo);
  const double right = hi <= kCentral ? central(hi) : 0.5 - tail(hi);
  return left + right;
}

// As normal_lower (central(-x) is -central(x) exactly, so 1/2 + central(-x)
// is 1/2 - central(x)) and as the halves of normal_between.
normal_point normal_point_at(double x) noexcept {
  if (std::isnan(x)) return {x, x, -x, x};  // normal_upper(x) is normal_lower(-x)
  const double y = std::fabs(x);
  if (y <= kCentral) {
    const double c = central(x);
    return {x, 0.5 + c, 0.5 - c, c};
  }
  const double t = tail(y);
  const double half = 0.5 - t;
  return x < 0.0 ? normal_point{x, t, 1.0 - t, -half} : normal_point{x, 1.0 - t, t, half};
}

double normal_between(const normal_point& lo, const normal_point& hi) noexcept {
  if (!(lo.x < hi.x)) return 0.0;
  if (hi.x <= 0.0) return hi.lower - lo.lower;
  if (lo.x >= 0.0) return lo.upper - hi.upper;
  return -lo.from_half + hi.from_half;
}

double normal_density(double x) noexcept { return kOneOverSqrtTwoPi * gauss(std::fabs(x)); }

}  // namespace tetrachoric::inline v2::detail
