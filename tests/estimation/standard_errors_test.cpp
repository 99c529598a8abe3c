/*
 * Checks the two standard-error formulas, at the estimated r and at zero correlation, against
 * four-decimal values and, where they must coincide, each other. Both helpers expect a false
 * return before handing back the output.
 */
#include "estimation/standard_errors.h"

#include <gtest/gtest.h>

#include "estimation/floating_point_check.h"
#include "estimation/widened_constants.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kDensityAtZero = 1.0 / kFloatTwoPi;

class StandardErrors : public testing::Test {
 protected:
  // Runs before each test, so flags from an earlier one cannot carry over.
  void SetUp() override { clear_arithmetic_flags(); }
};

double error_of_r(double a, double b, double c, double d, double n, double r, double x_col,
                  double x_row) {
  // No standard error is negative, so an output left unwritten fails the caller's comparison.
  double sd_r = -1.0;
  EXPECT_FALSE(standard_error_of_r(a, b, c, d, n, r, x_col, x_row, sd_r));
  return sd_r;
}

double error_at_zero(double a, double b, double c, double d, double n, double density_zero) {
  double sd_zero = -1.0;
  EXPECT_FALSE(standard_error_at_zero(a, b, c, d, n, density_zero, sd_zero));
  return sd_zero;
}

TEST_F(StandardErrors, BothFormulasAgreeAtZeroCorrelationAndThresholds) {
  const double at_r = error_of_r(20, 20, 20, 20, 80, 0.0, 0.0, 0.0);
  const double at_zero = error_at_zero(20, 20, 20, 20, 80, kDensityAtZero);
  EXPECT_NEAR(at_r, 0.1756, 5e-5);
  EXPECT_NEAR(at_r, at_zero, 1e-15);
}

TEST_F(StandardErrors, HalfUnitCorrectedTable) {
  // 10, 0, 0, 10 as adjusted: sqrt(10^4 / 20) / (400 / (2 pi)).
  EXPECT_NEAR(error_at_zero(9.5, 0.5, 0.5, 9.5, 20, kDensityAtZero), 0.3512, 5e-5);
}

TEST_F(StandardErrors, SymmetricTable) {
  // With both thresholds 0, r = sin(2 pi (40/100 - 1/4)) = sin(0.3 pi) = 0.8090170.
  EXPECT_NEAR(error_of_r(40, 10, 10, 40, 100, 0.8090170, 0.0, 0.0), 0.0739, 5e-5);
  // Every margin is 50: sqrt(50^4 / 100) / (10^4 / (2 pi)) = 250 / 1591.5.
  EXPECT_NEAR(error_at_zero(40, 10, 10, 40, 100, kDensityAtZero), 0.1571, 5e-5);
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
