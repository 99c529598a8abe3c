// Fixed-point rendering of a real in a field of w characters, d decimals.
#pragma once

#include <cstdint>

namespace tetrachoric::inline v2 {

// Widest field render_fixed accepts.  The point takes a column, so a field
// of at most 20 shows at most 19 digits: every N that fits is below 10^19 <
// 2^64 and is converted as a 64-bit integer, and any larger N is asterisks
// whatever its digits.  The program's fields are 10 wide.
inline constexpr std::int32_t kMaxFixedWidth = 20;

// Decimals accepted: more never fit the widest field.  10^19 = 2^19 * 5^19
// has an odd part far within a 64-bit significand, so the scaling x * 10^d
// is one correctly directed rounding for every accepted d.
inline constexpr std::int32_t kMaxFixedDecimals = kMaxFixedWidth - 1;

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
// Returns false, writing nothing, when x is not finite or when w is outside
// 0 to kMaxFixedWidth or d outside 0 to kMaxFixedDecimals.
bool render_fixed(const double& x, std::int32_t w, std::int32_t d, char* out) noexcept;

}  // namespace tetrachoric
