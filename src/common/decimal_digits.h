// Unsigned integers as decimal digits: the one integer formatter of the
// console output's fields, of the fatal error report and of the classic
// estimator's default fault ending.
#pragma once

#include <cstdint>

namespace tetrachoric::inline v2 {

// Enough for 2^64 - 1, and for a 32-bit number with its sign.
inline constexpr int kMaxDecimalDigits = 20;

// Writes the decimal digits of `n`, most significant first, without leading
// zeros ("0" for zero), and returns their count.  No heap, no locale:
// usable inside a signal handler.
constexpr int decimal_digits(std::uint64_t n, char* digits) noexcept {
  char reversed[kMaxDecimalDigits];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10u);
    n /= 10u;
  } while (n != 0u);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

}  // namespace tetrachoric
