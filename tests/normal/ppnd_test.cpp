#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "support/reference_data.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

// Reference values of the AS 111 approximation to 12 significant digits
// (they differ from the exact quantile in the far tails: at 1e-10 the exact
// value is -6.36134090240).
struct quantile_case {
  double p;
  double expected;
};

class PpndReference : public testing::TestWithParam<quantile_case> {};

TEST_P(PpndReference, MatchesTheApproximationTo12Digits) {
  const auto [p, expected] = GetParam();
  std::int32_t fault = 7;
  const double z = PPND(p, fault);
  EXPECT_EQ(fault, 0);
  EXPECT_NEAR(z, expected, 5e-12 * std::fabs(expected)) << "p = " << p;
}

void PrintTo(const quantile_case& c, std::ostream* os) { *os << "p=" << c.p; }

INSTANTIATE_TEST_SUITE_P(
    Table, PpndReference,
    testing::Values(quantile_case{0.6, 0.253347103321}, quantile_case{0.75, 0.674489749691},
                    quantile_case{0.9, 1.28155156328}, quantile_case{0.975, 1.95996398229},
                    quantile_case{0.025, -1.95996398229}, quantile_case{0.99, 2.32634787736},
                    quantile_case{0.001, -3.09023224677}, quantile_case{1e-10, -6.36146616548},
                    // 0.08 - 0.5 is exactly -0.42: the central formula applies.
                    quantile_case{0.08, -1.40507155730},
                    // 0.92 - 0.5 lies just above 0.42: the tail formula.
                    quantile_case{0.92, 1.40507156296}));

// The approximation itself to the last bits: the same formulas evaluated in
// 80-digit decimal arithmetic from the decimal constants
// (tests/reference/normal_formulas.py).  A tolerance of
// 1e-15 allows a few units in the last place of double evaluation, while a
// change in the last digit of any one constant moves at least one of these
// values by more than 3e-15.
TEST(Ppnd, MatchesTheFormulasEvaluatedExactly) {
  const auto rows = testing_support::reference_rows("ppnd.txt");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    const double p = std::strtod(row[0].c_str(), nullptr);
    const double expected = std::strtod(row[1].c_str(), nullptr);
    std::int32_t fault = 0;
    EXPECT_NEAR(PPND(p, fault), expected, 1e-15 * std::fabs(expected)) << "p = " << p;
  }
}

TEST(Ppnd, CentreIsExactlyZero) {
  std::int32_t fault = 1;
  EXPECT_EQ(PPND(0.5, fault), 0.0);
  EXPECT_EQ(fault, 0);  // a 1 left by an earlier call is cleared
}

TEST(Ppnd, ProbabilityOutsideTheOpenIntervalIsAFault) {
  for (const double p : {0.0, 1.0, -0.2, 1.5, -0.0}) {
    std::int32_t fault = 0;
    EXPECT_EQ(PPND(p, fault), 0.0) << p;
    EXPECT_EQ(fault, 1) << p;
  }
}

TEST(Ppnd, IsOddAboutOneHalfWhereOneMinusPIsExact) {
  // Dyadic p, so that 1 - p is exact; not 0.08, where the formulas meet.
  for (const double p : {0x1p-30, 0x1p-10, 0x1p-6, 0x1p-5, 0x3p-5, 0.25, 0.375, 0x1Ap-6}) {
    std::int32_t fault = 0;
    const double low = PPND(p, fault);
    const double high = PPND(1.0 - p, fault);
    EXPECT_NEAR(low, -high, 1e-15 * std::fabs(low)) << p;
  }
}

}  // namespace
}  // namespace tetrachoric
