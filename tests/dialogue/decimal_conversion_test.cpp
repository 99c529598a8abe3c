// The reader's conversion against its exact model: the cases of
// tests/reference/decimal_conversion.txt (hand-picked ones first, then 3000
// drawn with a fixed seed), each to the last bit, sign of zero included.
#include "dialogue/decimal_conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/reference_data.h"

namespace tetrachoric::inline v2 {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DecimalConversion, MatchesTheExactModelBitForBit) {
  const auto rows = testing_support::reference_rows("decimal_conversion.txt");
  ASSERT_GT(rows.size(), 1000u);
  int overflows = 0, subnormals = 0, long_significands = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const std::string& digits = row[0];
    const auto k = static_cast<std::int32_t>(std::stol(row[1]));
    SCOPED_TRACE(digits + " E" + row[1]);
    std::feclearexcept(FE_ALL_EXCEPT);
    double value = 7.0;
    const bool converted = decimal_to_double(decimal_significand(digits), k, value);
    if (row[2] == "overflow") {
      ++overflows;
      EXPECT_FALSE(converted);
      EXPECT_EQ(value, 7.0);  // untouched
      EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
      continue;
    }
    const double expected = std::strtod(row[2].c_str(), nullptr);
    if (expected != 0.0 && std::fabs(expected) < 0x1p-1022) ++subnormals;
    if (digits.size() > 19) ++long_significands;
    ASSERT_TRUE(converted);
    EXPECT_TRUE(same_bits(value, expected))
        << std::hexfloat << "got " << value << ", the model " << expected;
  }
  // The drawn cases reach each region the model distinguishes.
  EXPECT_GT(overflows, 50);
  EXPECT_GT(subnormals, 50);
  EXPECT_GT(long_significands, 500);
}

// The significand on its own: up to 18 digits exactly, a minus sign last.
TEST(DecimalConversion, SignificandOfTheDigits) {
  EXPECT_EQ(decimal_significand("999999999999999999"), 999999999999999999.0L);
  EXPECT_EQ(decimal_significand("+5"), 5.0L);
  EXPECT_TRUE(std::signbit(decimal_significand("-0")));
  EXPECT_FALSE(std::signbit(decimal_significand("0")));
  EXPECT_EQ(decimal_significand(""), 0.0L);
  // 2^64 + 1 has 20 digits: the last two are each added with a rounding.
  EXPECT_EQ(decimal_significand("18446744073709551617"), 18446744073709551616.0L);
}

}  // namespace
}  // namespace tetrachoric
