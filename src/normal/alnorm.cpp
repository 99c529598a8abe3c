// SYNOPSIS
//   double ALNORM(const double& x, const bool& upper);
//
// DESCRIPTION
//   A tail area of the standard normal distribution.  For |x| <= 1.28 a
//   rational formula in y = x^2 / 2; beyond it a continued fraction times
//   the normal density; past fixed cut-offs exactly 0 or 1.  The result is
//   this approximation (absolute error up to about 1.3e-8, at the branch
//   point), not the exact integral, and it is the required result.
//
// REFERENCE
//   Hill, I. D. (1973).  Algorithm AS 66: The normal integral.  Applied
//   Statistics, 22, 424-427.

#include <cmath>

#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

constexpr double kBranch = 1.28;        // last z of the central formula
constexpr double kLowerCutoff = 7.0;    // beyond it an area holding the centre is 1
constexpr double kUpperCutoff = 18.66;  // beyond it every area is 0 or 1

// Central formula.
constexpr double kK1 = 0.398942280444;
constexpr double kK2 = 0.39990348504;
constexpr double kA1 = 5.75885480458;
constexpr double kA2 = 2.62433121679;
constexpr double kA3 = 5.92885724438;
constexpr double kB1 = -29.8213557807;
constexpr double kB2 = 48.6959930692;

// Tail continued fraction.
constexpr double kK3 = 0.398942280385;
constexpr double kC1 = -3.8052e-8;
constexpr double kC2 = 3.98064794e-4;
constexpr double kC3 = -0.151679116635;
constexpr double kC4 = 4.8385912808;
constexpr double kC5 = 0.742380924027;
constexpr double kC6 = 3.99019417011;
constexpr double kD1 = 1.00000615302;
constexpr double kD2 = 1.98615381364;
constexpr double kD3 = 5.29330324926;
constexpr double kD4 = -15.1508972451;
constexpr double kD5 = 30.789933034;

}  // namespace

double ALNORM(const double& x, const bool& upper) {
  // From here z >= 0 and `up` is true when the wanted area is the one beyond
  // z, away from the centre.  Negative zero stays as it is.
  bool up = upper;
  double z = x;
  if (z < 0.0) {
    up = !up;
    z = -z;
  }
  double t;
  if (z > kLowerCutoff && (!up || z > kUpperCutoff)) {
    // The small tail is still computed up to 18.66 when it is the area asked
    // for; as the complement of a larger area it is taken as 0 past 7.
    t = 0.0;
  } else {
    const double y = 0.5 * z * z;
    if (z <= kBranch) {  // |x| <= 1.28
      t = 0.5 - z * (kK1 - kK2 * y / (y + kA1 + kB1 / (y + kA2 + kB2 / (y + kA3))));
    } else {  // 1.28 < |x| <= 18.66
      t = kK3 * std::exp(-y) /
          (z + kC1 +
           kD1 / (z + kC2 + kD2 / (z + kC3 + kD3 / (z + kC4 + kD4 / (z + kC5 + kD5 / (z + kC6))))));
    }
  }
  return up ? t : 1.0 - t;
}

}  // namespace tetrachoric
