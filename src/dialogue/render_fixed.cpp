// Fixed-point rendering of the console output's real fields.  The rounding
// is part of the program's output: x * 10^d and the added half are each
// rounded toward minus infinity to a 64-bit significand.  Against exact
// decimal rounding this differs only within one unit of the 64-bit
// significand of a half: such a positive value stays below the half (as
// exact rounding has it), such a negative one reaches the half and rounds
// away from zero.  Plain double arithmetic would differ far more often.
#include "dialogue/render_fixed.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/decimal_digits.h"

namespace tetrachoric::inline v2 {
namespace {

// 10^0 .. 10^19, all exact in long double (see kMaxFixedDecimals).
constexpr std::array<long double, kMaxFixedDecimals + 1> kPowersOfTen = [] {
  std::array<long double, kMaxFixedDecimals + 1> powers{};
  long double p = 1.0L;
  for (long double& entry : powers) {
    entry = p;
    p *= 10.0L;
  }
  return powers;
}();

// S = x * 10^d + copysign(1/2, x), both steps in long double rounded toward
// minus infinity.  The operands and the intermediate are volatile so that
// neither g++ nor clang folds the arithmetic at compile time or moves it
// across the rounding-mode changes (neither honours FENV_ACCESS).
long double scale_and_add_half(double x, std::int32_t d) noexcept {
  volatile long double operand = x;
  volatile long double scale = kPowersOfTen[static_cast<std::size_t>(d)];
  volatile long double half = std::signbit(x) ? -0.5L : 0.5L;
  const int previous_mode = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  volatile long double product = operand * scale;
  volatile long double sum = product + half;
  std::fesetround(previous_mode);
  return sum;
}

}  // namespace

bool render_fixed(const double& x, std::int32_t w, std::int32_t d, char* out) noexcept {
  if (!std::isfinite(x) || w < 0 || w > kMaxFixedWidth || d < 0 || d > kMaxFixedDecimals) {
    return false;
  }

  const long double n = std::trunc(std::fabs(scale_and_add_half(x, d)));
  // From 10^19 on, N has at least 20 digits and never fits (kMaxFixedWidth).
  if (n >= 1e19L) {
    for (std::int32_t i = 0; i < w; ++i) out[i] = '*';
    return true;
  }
  char digits[kMaxDecimalDigits];
  std::int32_t k = 0;  // digits of n, none when n is zero
  if (n != 0.0L) k = decimal_digits(static_cast<std::uint64_t>(n), digits);

  // The digit string: integer digits, point, d fraction digits.  A value
  // that rounds to zero has no sign, whatever the sign of x.
  const std::int32_t integer_digits = k > d ? k - d : 0;
  const bool negative = k > 0 && std::signbit(x);
  const std::int32_t length = integer_digits + 1 + d + (negative ? 1 : 0);
  if (length > w) {
    for (std::int32_t i = 0; i < w; ++i) out[i] = '*';
    return true;
  }
  std::int32_t blanks = w - length;
  const bool leading_zero = blanks > 0 && integer_digits == 0;
  if (leading_zero) --blanks;

  char* p = out;
  for (std::int32_t i = 0; i < blanks; ++i) *p++ = ' ';
  if (negative) *p++ = '-';
  if (leading_zero) *p++ = '0';
  for (std::int32_t i = 0; i < integer_digits; ++i) *p++ = digits[i];
  *p++ = '.';
  for (std::int32_t i = k; i < d; ++i) *p++ = '0';  // fraction below 10^-k
  for (std::int32_t i = integer_digits; i < k; ++i) *p++ = digits[i];
  return true;
}

}  // namespace tetrachoric
