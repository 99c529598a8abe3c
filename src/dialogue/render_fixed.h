// Fixed-point rendering of a real in a field of w characters, d decimals.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Decimals accepted by render_fixed: 10^27 = 2^27 * 5^27 is the largest
// power of ten whose odd part fits a 64-bit significand, so up to 27
// decimals the scaling x * 10^d is one correctly directed rounding.
inline constexpr std::int32_t kMaxFixedDecimals = 27;

// Longest text render_fixed can produce before blank padding: a sign, the
// 336 digits of the largest double times 10^27, and the decimal point.
// A wider field only adds leading blanks.
inline constexpr std::int32_t kLongestFixedText = 338;

// Writes exactly `w` characters to `out`: |x| rounded to d decimals (halves
// away from zero), right-justified, or w asterisks when it does not fit.
//
//   S = x * 10^d + copysign(0.5, x), the product and the sum each rounded
//   toward minus infinity to a 64-bit significand (long double); N = |S|
//   truncated.  N = 0 shows no sign, even for negative x.  Below 1 the field
//   gets a zero before the point when a blank is free for it.
//
//   render_fixed(0.5, 10, 5)        -> "   0.50000"
//   render_fixed(-0.000004, 10, 5)  -> "   0.00000"   rounds to zero: no sign
//   render_fixed(-999.99999, 10, 5) -> "-999.99999"
//   render_fixed(-1000, 10, 5)      -> "**********"
//
// Returns false, writing nothing, when x is not finite or when w < 0, d < 0
// or d > kMaxFixedDecimals.
bool render_fixed(const double& x, std::int32_t w, std::int32_t d, char* out) noexcept;

}  // namespace tetrachoric
