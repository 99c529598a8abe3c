#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "support/reference_data.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

// Reference values of the AS 66 approximation to 12 significant digits;
// a reference of 0 or 1 must be met exactly, and one between them strictly
// between them (at 7 the lower area is 1 - 1.28e-12, inside the tolerance of 1).
struct integral_case {
  double x;
  double lower;
  double upper;
};

void expect_area(double actual, double expected, double x, bool upper) {
  if (expected == 0.0 || expected == 1.0) {
    EXPECT_EQ(actual, expected) << "x = " << x << " upper = " << upper;
  } else {
    EXPECT_NEAR(actual, expected, 5e-12 * expected) << "x = " << x << " upper = " << upper;
    EXPECT_TRUE(actual > 0.0 && actual < 1.0) << "x = " << x << " upper = " << upper;
  }
}

class AlnormReference : public testing::TestWithParam<integral_case> {};

TEST_P(AlnormReference, BothTails) {
  const auto [x, lower, upper] = GetParam();
  expect_area(ALNORM(x, false), lower, x, false);
  expect_area(ALNORM(x, true), upper, x, true);
}

void PrintTo(const integral_case& c, std::ostream* os) { *os << "x=" << c.x; }

INSTANTIATE_TEST_SUITE_P(
    Table, AlnormReference,
    testing::Values(integral_case{0.0, 0.5, 0.5}, integral_case{-0.0, 0.5, 0.5},
                    integral_case{0.5, 0.691462460342, 0.308537539658},
                    integral_case{1.0, 0.841344739369, 0.158655260631},
                    integral_case{-1.0, 0.158655260631, 0.841344739369},
                    // 1.28 is the last point of the central formula.
                    integral_case{1.28, 0.899727419141, 0.100272580859},
                    integral_case{1.2800000001, 0.899727432067, 0.100272567933},
                    integral_case{1.96, 0.975002104851, 0.0249978951492},
                    integral_case{3.0, 0.998650101968, 0.00134989803163},
                    integral_case{5.0, 0.999999713348, 2.86651571867e-7},
                    integral_case{7.0, 1.0 - 1.27981254393e-12, 1.27981254393e-12},
                    // Past 7 the area holding the centre is exactly 1.
                    integral_case{7.0000001, 1.0, 1.27981163046e-12},
                    integral_case{-7.5, 3.19089167303e-14, 1.0},
                    integral_case{10.0, 1.0, 7.61985302401e-24},
                    integral_case{18.66, 1.0, 5.23656060576e-78},
                    // Past 18.66 every area is exactly 0 or 1.
                    integral_case{std::nextafter(18.66, 19.0), 1.0, 0.0},
                    integral_case{18.7, 1.0, 0.0}, integral_case{-18.7, 0.0, 1.0}));

// Both areas to the last bits, against the same formulas evaluated in
// 80-digit decimal arithmetic from the decimal constants
// (tests/reference/normal_formulas.py): 1e-15 allows a few units in the
// last place, while a change in the last digit of any constant moves at
// least one of these values by more than 3e-15.  Negative arguments take
// the mirrored branch, and their lower area is the small one.
TEST(Alnorm, MatchesTheFormulasEvaluatedExactly) {
  const auto rows = testing_support::reference_rows("alnorm.txt");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const double x = std::strtod(row[0].c_str(), nullptr);
    const double upper = std::strtod(row[1].c_str(), nullptr);
    const double lower = std::strtod(row[2].c_str(), nullptr);
    EXPECT_NEAR(ALNORM(x, true), upper, 1e-15 * upper) << "x = " << x;
    EXPECT_NEAR(ALNORM(x, false), lower, 1e-15 * lower) << "x = " << x;
  }
}

TEST(Alnorm, TheTwoFormulasJumpAtTheBranchPoint) {
  const double below = ALNORM(1.28, true);
  const double above = ALNORM(std::nextafter(1.28, 2.0), true);
  EXPECT_GT(std::fabs(below - above), 1.2e-8);
  EXPECT_LT(std::fabs(below - above), 1.4e-8);
}

TEST(Alnorm, MirrorsAboutZero) {
  for (const double x : {0.25, 1.0, 1.28, 1.5, 3.0, 6.9, 7.0, 12.0, 18.66}) {
    EXPECT_EQ(ALNORM(x, true), ALNORM(-x, false)) << x;
    EXPECT_EQ(ALNORM(x, false), ALNORM(-x, true)) << x;
  }
}

}  // namespace
}  // namespace tetrachoric
