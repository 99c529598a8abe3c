// The normal integral to full double precision: Cody's rational
// approximations.
#pragma once

namespace tetrachoric::inline v2::detail {

// Phi(x), the area of the standard normal distribution below x, and
// 1 - Phi(x), the area above it, each with relative accuracy (about 1e-16)
// in its own tail: normal_lower(-30) is 4.9e-198, not 0.  Underflow to 0
// only below about -38.5 (lower) or above 38.5 (upper).  NaN gives NaN.
double normal_lower(double x) noexcept;
double normal_upper(double x) noexcept;

// Phi(hi) - Phi(lo) for lo <= hi, without losing the accuracy of a narrow
// interval in either tail; 0 when lo >= hi.
double normal_between(double lo, double hi) noexcept;

// Phi(x), 1 - Phi(x) and Phi(x) - 1/2 from one evaluation, each bit for
// bit as normal_lower, normal_upper and normal_between compute it: for
// bounds that several intervals share.
struct normal_point {
  double x, lower, upper, from_half;
};
normal_point normal_point_at(double x) noexcept;
// normal_between(lo.x, hi.x), bit for bit.
double normal_between(const normal_point& lo, const normal_point& hi) noexcept;

// The standard normal density exp(-x^2 / 2) / sqrt(2 pi).
double normal_density(double x) noexcept;

}  // namespace tetrachoric::inline v2::detail
