// Constants that several routines of the classic estimator (and their
// tests) share.
//
// The classic estimator's constants are single-precision values widened to
// double: the published routine held them in single precision, and its
// results depend on the exact values.  Each is written as the exact double,
// with the decimal it approximates, and checked against the float at
// compile time; the kFloat prefix keeps them apart from the true constants
// (std::numbers) of the exact algorithm.
#pragma once

namespace tetrachoric::inline v2::detail {

// 2 pi = 6.283185307179586 as a float: the bivariate normal density's
// normalising constant, in the density at the thresholds and in the
// standard errors.
inline constexpr double kFloatTwoPi = 6.2831854820251465;
static_assert(kFloatTwoPi == double(6.283185307179586f));

// 0.9999 as a float: the bound of the estimate's magnitude.
inline constexpr double kFloatCap = 0.9998999834060669;
static_assert(kFloatCap == double(0.9999f));

}  // namespace tetrachoric::inline v2::detail
