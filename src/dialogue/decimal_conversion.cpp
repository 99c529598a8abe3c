#include "dialogue/decimal_conversion.h"

#include <cstdint>

namespace tetrachoric::inline v2 {
namespace {

// 10^(2^bit) for bits 0 to 8, as the runtime keeps them: doubles, three of
// which lie below the double nearest their power of ten.  Those three are the
// values that make 1E32 read as 9.999999999999999e+31; written in hex so that
// no compiler's decimal conversion can move them, with the decimal checked.
constexpr double kTen1 = 10.0;
constexpr double kTen2 = 100.0;
constexpr double kTen4 = 10000.0;
constexpr double kTen8 = 100000000.0;
constexpr double kTen16 = 1e16;
constexpr double kTen32 = 0x1.3b8b5b5056e16p+106;   // 1 unit below 1e32's double
constexpr double kTen64 = 0x1.84f03e93ff9f3p+212;   // 2 units below 1e64's double
constexpr double kTen128 = 0x1.27748f9301d2ep+425;  // 4 units below 1e128's double
constexpr double kTen256 = 1e256;
static_assert(kTen32 == 9.999999999999999e+31 && kTen32 < 1e32);
static_assert(kTen64 == 9.999999999999997e+63 && kTen64 < 1e64);
static_assert(kTen128 == 9.999999999999993e+127 && kTen128 < 1e128);
constexpr double kPowerOfTen[9] = {kTen1,  kTen2,  kTen4,   kTen8,  kTen16,
                                   kTen32, kTen64, kTen128, kTen256};
static_assert(kLargestDecimalPower == (1 << 9) - 1);

// Half a unit above the largest double, 2^1024 - 2^970: a magnitude from
// here up rounds to infinity when stored (the tie goes to the even
// neighbour, which is 2^1024).  Tested before the store so that no overflow
// is raised in the floating-point unit.
constexpr long double kOverflowThreshold = 0x1.fffffffffffff8p+1023L;

// Digits taken exactly into the packed integer: 10^18 - 1 < 2^63.
constexpr std::size_t kExactDigits = 18;

}  // namespace

long double decimal_significand(std::string_view signed_digits) noexcept {
  std::size_t i = 0;
  const bool negative = !signed_digits.empty() && signed_digits[0] == '-';
  if (!signed_digits.empty() && (signed_digits[0] == '-' || signed_digits[0] == '+')) i = 1;
  const std::size_t exact_end =
      signed_digits.size() < i + kExactDigits ? signed_digits.size() : i + kExactDigits;
  std::uint64_t packed = 0;
  for (; i < exact_end; ++i) {
    packed = packed * 10 + static_cast<std::uint64_t>(signed_digits[i] - '0');
  }
  long double m = static_cast<long double>(packed);
  for (; i < signed_digits.size(); ++i) {
    m = m * 10.0L;
    m = m + static_cast<long double>(signed_digits[i] - '0');
  }
  return negative ? -m : m;
}

bool decimal_to_double(long double significand, std::int32_t k, double& value) noexcept {
  // 10^|k| is the product of the powers for the bits of |k|, lowest first;
  // for k < 0 its reciprocal is formed before the multiplication.
  std::int32_t magnitude = k < 0 ? -k : k;
  if (magnitude > kLargestDecimalPower) magnitude = kLargestDecimalPower;
  long double power = 1.0L;
  for (int bit = 0; bit < 9; ++bit) {
    if ((magnitude & (1 << bit)) != 0) power = power * static_cast<long double>(kPowerOfTen[bit]);
  }
  long double scaled = significand;
  if (k > 0) {
    scaled = significand * power;
  } else if (k < 0) {
    const long double reciprocal = 1.0L / power;
    scaled = significand * reciprocal;
  }
  if (scaled >= kOverflowThreshold || scaled <= -kOverflowThreshold) return false;
  value = static_cast<double>(scaled);  // the one rounding to double
  return true;
}

}  // namespace tetrachoric
