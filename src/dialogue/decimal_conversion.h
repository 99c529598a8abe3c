// The reader's conversion of a scanned number to a double, apart from the
// scanning: the digits and the power of ten in, the stored double out.
//
// The arithmetic has a 64-bit significand (x87 extended precision), each
// operation rounded to nearest, and only the final store rounds to double:
//
//   M   the digits: up to 18 exactly, as a packed integer (10^18 < 2^64);
//       each further digit as M * 10, rounded, then + d, rounded
//   P   10^|k| as the product of nine double constants 10^(2^bit) for the
//       bits of |k|, lowest first (three of them lie below their power of
//       ten, see the .cpp), each product rounded
//   V   M * P for k > 0, M * (1/P) for k < 0 (the reciprocal rounded first)
//
// so the result is not always the correctly rounded double:
//
//   decimal_significand("1"), k = 32       -> 0x1.3b8b5b5056e16p+106, 1 unit low
//   decimal_significand("-0")              -> -0.0
//   k = 400 with M = 1                     -> overflow (value untouched)
//   k = -400 with M = 1                    -> 0.0 (underflow is no fault)
//
// tests/reference/decimal_conversion.py is the exact model of these steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace tetrachoric::inline v2 {

// M of an optional sign and decimal digits (the reader keeps up to 30); a
// minus sign, applied last, gives -0 for a zero.
long double decimal_significand(std::string_view signed_digits) noexcept;

// Beyond 10^511 every nonzero significand overflows or underflows anyway,
// so a larger |k| is taken as 511.
inline constexpr std::int32_t kLargestDecimalPower = 511;

// V = M * 10^k rounded to double into `value`.  False, leaving `value`
// unchanged, when V's magnitude reaches half a unit above the largest
// double (it would round to infinity); a value below the normal range
// becomes subnormal or zero, which is no fault.  No floating-point
// exception is raised for an overflow.
bool decimal_to_double(long double significand, std::int32_t k, double& value) noexcept;

}  // namespace tetrachoric
