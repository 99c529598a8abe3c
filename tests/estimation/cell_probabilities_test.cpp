#include "estimation/cell_probabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "estimation/floating_point_check.h"
#include "estimation/widened_constants.h"

namespace tetrachoric::inline v2::detail {
namespace {

// At thresholds 0 the quadrant probabilities are known exactly:
// P(X < 0, Y < 0) = 1/4 + asin(rho) / (2 pi), with derivative
// 1 / (2 pi sqrt(1 - rho^2)), and P(X > 0, Y < 0) = 1/4 - asin(rho) / (2 pi).
const double kDensityAtZero = 1.0 / kFloatTwoPi;

double exact_lower_quadrant(double rho) { return 0.25 + std::asin(rho) / (2.0 * std::numbers::pi); }
double exact_derivative(double rho) {
  return 1.0 / (2.0 * std::numbers::pi * std::sqrt(1.0 - rho * rho));
}

class CellProbabilities : public testing::Test {
 protected:
  // The routines test the flags that estimate clears on entry.
  void SetUp() override { clear_arithmetic_flags(); }
};

// The routines where no fault is expected.
series_result series(double rho, double x_col, double x_row, double p_row, double p_col,
                     double density_zero) {
  series_result s{};
  EXPECT_FALSE(series_probability(rho, x_col, x_row, p_row, p_col, density_zero, s));
  return s;
}

double quadrature(double rho, double x_col, double x_row) {
  double p = -1.0;
  EXPECT_FALSE(quadrature_probability(rho, x_col, x_row, p));
  return p;
}

TEST_F(CellProbabilities, SeriesAtZeroCorrelationSumsFiveZeroTerms) {
  const series_result s = series(0.0, 0.0, 0.0, 0.5, 0.5, kDensityAtZero);
  EXPECT_EQ(s.p_sum, 0.25);
  EXPECT_EQ(s.dp_sum, kDensityAtZero);
  EXPECT_EQ(s.k, 6.0);
}

TEST_F(CellProbabilities, SeriesMeetsTheExactQuadrant) {
  struct {
    double rho, p_tolerance, dp_tolerance, k_low, k_high;
  } const cases[] = {
      {0.5, 5e-9, 1e-7, 15, 25},
      // Near the switch to the quadrature the truncated series is 1e-7 short
      // of the probability and needs about 170 terms.
      {0.95, 2e-7, 2e-5, 160, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rho);
    const series_result s = series(c.rho, 0.0, 0.0, 0.5, 0.5, kDensityAtZero);
    EXPECT_NEAR(s.p_sum, exact_lower_quadrant(c.rho), c.p_tolerance);
    EXPECT_NEAR(s.dp_sum, exact_derivative(c.rho), c.dp_tolerance);
    EXPECT_GE(s.k, c.k_low);
    EXPECT_LE(s.k, c.k_high);
    EXPECT_EQ(s.k, std::trunc(s.k));
  }
  EXPECT_NEAR(series(0.5, 0.0, 0.0, 0.5, 0.5, kDensityAtZero).dp_sum, 0.1837763, 5e-8);
  EXPECT_NEAR(series(0.95, 0.0, 0.0, 0.5, 0.5, kDensityAtZero).p_sum, 0.4494586, 5e-8);
}

// The series summed in long double without any rescaling, over the same
// number of terms: the rescaled sums must agree with it up to the factor
// 1.0000000556882802 per rescaling on the later, small terms.
series_result unscaled_series(double rho, double x_col, double x_row, double p_row, double p_col,
                              double density_zero, double terms) {
  long double coef = density_zero, hc_prev = 1, hc = x_col, hr_prev = 1, hr = x_row;
  long double p = static_cast<long double>(p_row) * p_col, dp = 0;
  for (int j = 1; j <= terms; ++j) {
    dp += coef * hc_prev * hr_prev;
    coef = coef * rho / j;
    p += coef * hc_prev * hr_prev;
    const long double hc_kept = hc_prev, hr_kept = hr_prev;
    hc_prev = hc;
    hc = x_col * hc_prev - j * hc_kept;
    hr_prev = hr;
    hr = x_row * hr_prev - j * hr_kept;
  }
  return {static_cast<double>(p), static_cast<double>(dp), terms + 1};
}

TEST_F(CellProbabilities, RescalingKeepsTheSums) {
  struct {
    double rho, x_col, x_row, p_row, p_col;
  } const cases[] = {
      // coef reaches 1e-36 after about thirty passes, then every twenty-odd.
      {0.95, 0.0, 0.0, 0.5, 0.5},
      {0.9, 0.3, -0.7, 0.617911, 0.382089},
      // density_zero is below 1e-36 from the start: rescaled at once.
      {0.6, 8.5, 8.0, 1.0 - 6.2e-16, 1.0 - 9.5e-18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rho);
    const double density_zero =
        std::exp(0.5 * (-c.x_row * c.x_row - c.x_col * c.x_col)) / kFloatTwoPi;
    const series_result s = series(c.rho, c.x_col, c.x_row, c.p_row, c.p_col, density_zero);
    const series_result plain =
        unscaled_series(c.rho, c.x_col, c.x_row, c.p_row, c.p_col, density_zero, s.k - 1);
    EXPECT_NEAR(s.p_sum, plain.p_sum, 1e-9);
    EXPECT_NEAR(s.dp_sum, plain.dp_sum, 1e-6 * std::fabs(plain.dp_sum));
  }
  // A coefficient exactly at the threshold is rescaled: density_zero 1e-36f
  // becomes 1 and each Hermite value is scaled by 1e-18f.  At thresholds 0
  // every term is below 1e-8, so five are summed, and in closed form dp_sum
  // is (1 + rho^2 / 2 + 9 rho^4 / 24) (1e-18f)^2 = 147/128 (1e-18f)^2 at
  // rho = 1/2 (without the rescaling, 147/128 1e-36f: 5.6e-8 larger).
  const double scale = double(1e-18f);
  EXPECT_DOUBLE_EQ(series(0.5, 0.0, 0.0, 0.5, 0.5, double(1e-36f)).dp_sum,
                   147.0 / 128.0 * scale * scale);
}

TEST_F(CellProbabilities, QuadratureNearTheCap) {
  // At 0.96 the rule is exact to 1e-9; at the cap the integrand is nearly a
  // step and the 32 points overshoot the exact 0.0022508.
  // The rule as the routine computes it (its widened-float nodes and
  // weights, the cut at -6, the AS 66 area), evaluated in 50 digits by
  // tests/reference/cell_probabilities.py: 0.045167236576900954813.  A weight
  // one float step off moves the result by 6e-11, the cut at -5 by 1.2e-10.
  EXPECT_NEAR(quadrature(0.96, 0.0, 0.0), 0.045167236576900955, 1e-12);
  EXPECT_NEAR(quadrature(0.96, 0.0, 0.0), 0.25 - std::asin(0.96) / (2 * std::numbers::pi), 1e-8);
  EXPECT_NEAR(quadrature(0.9999, 0.0, 0.0), 0.0022892, 5e-8);
}

TEST_F(CellProbabilities, QuadratureAtAndBeyondTheUpperLimit) {
  EXPECT_EQ(quadrature(0.97, 5.0, 0.0), 0.0);  // empty interval
  // Past 5 the rule integrates from 5 down to x_col: a negative area.
  const double beyond = quadrature(0.5, 5.5, 0.0);
  EXPECT_LT(beyond, 0.0);
  EXPECT_GT(beyond, -1e-6);
  // Every point below the cut: exactly 0.
  EXPECT_EQ(quadrature(kFloatCap, 1.0, -2.0), 0.0);
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
