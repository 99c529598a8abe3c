// The bivariate normal distribution function: tail values against 40-digit
// references, and the identities it must keep.
#include "estimation/bivariate_normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

// P(X < h, Y < k; rho) by mpmath (tests/reference/bivariate_reference.py):
// small orthants of each branch, Genz's from +-1 and the integrals up from
// 0 and from -1 that keep relative accuracy, down to 1e-11.
struct orthant_case {
  double h, k, rho, p;
};
constexpr orthant_case kOrthants[] = {
    {-6, -5.5, 0.9, 5.2694520680765419e-10},   {-3, -3, -0.5, 7.14750218127079e-11},
    {1.5, -4, -0.3, 1.8876759049635783e-5},
    {-4, 4.2, 0.95, 3.1671241833119921e-5},     {0.5, -0.7, 0.2, 0.18856403981927744},
    {-1, -6, 0.9999, 9.8658764503769814e-10},   {3, -3, 0.6, 0.0013498980310704323},
    // Just above Genz's switch to the integral from +1, where that integral
    // is nearly all of Phi(-10) and the integral up from 0 is taken instead.
    {-10, -10, 0.93, 4.1531082788106778e-25},
};

TEST(BivariateNormal, SmallOrthantsToRelativeAccuracy) {
  for (const orthant_case& c : kOrthants) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.k << ", " << c.rho);
    EXPECT_NEAR(bivariate_normal(c.h, c.k, c.rho), c.p, 5e-15 * c.p);
  }
}

// Far orthants at strong negative correlations, nothing of P(-k < X < h)
// beside them: by mpmath, as the integral over x of phi(x) times the
// conditional probability of Y, on pieces crowding at x = h (the same in y
// agrees to 1e-13).  Genz's integral down from -1 was off by up to 1e-3
// here; the most extreme keep 1e-11.
constexpr orthant_case kFarNegative[] = {
    {-2.5, -2.2, -0.93, 2.03508497865743636713991e-38},
    {-1.5, -1.5, -0.93, 9.89820073451741211851882e-18},
    {-1.0, -0.5, -0.95, 2.536515333380020171472882e-8},
    {0.5, -1.5, -0.96, 3.472577797487364466923139e-6},
    {-2.5, -2.2, -0.97, 1.183788376016251737369974e-84},
    {-4.0, -3.5, -0.95, 6.246435741583395341656525e-127},
};

TEST(BivariateNormal, FarOrthantsAtStrongNegativeCorrelations) {
  for (const orthant_case& c : kFarNegative) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.k << ", " << c.rho);
    const double tolerance = c.p < 1e-80 ? 5e-11 : 1e-14;
    EXPECT_NEAR(bivariate_normal(c.h, c.k, c.rho), c.p, tolerance * c.p);
  }
}

// Genz's method as published: 6 points below |rho| = 0.3, 12 below 0.75.
// At 0.49 a 6-point rule is off by about 1e-9.
TEST(BivariateNormal, AbsoluteMethodToItsAccuracy) {
  EXPECT_NEAR(bivariate_normal_absolute(-1, 2, 0.49), 0.1584903925367557, 1e-15);
}

TEST(BivariateNormal, Identities) {
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> threshold(-4.0, 4.0), correlation(-0.999, 0.999);
  for (int i = 0; i < 2000; ++i) {
    const double h = threshold(generator), k = threshold(generator), rho = correlation(generator);
    SCOPED_TRACE(testing::Message() << h << ", " << k << ", " << rho);
    // P(X < 0, Y < 0) = 1/4 + asin(rho) / (2 pi).
    EXPECT_NEAR(bivariate_normal(0.0, 0.0, rho), 0.25 + std::asin(rho) / (2 * std::numbers::pi),
                3e-16);
    // Independence, exchange of the variables, and the four cells' sum.
    EXPECT_NEAR(bivariate_normal(h, k, 0.0), normal_lower(h) * normal_lower(k), 3e-16);
    EXPECT_NEAR(bivariate_normal(h, k, rho), bivariate_normal(k, h, rho),
                1e-14 * bivariate_normal(h, k, rho));
    const model_cells p = model_cells_at(h, k, rho);
    EXPECT_NEAR(p.a + p.b + p.c + p.d, 1.0, 4e-15);
    EXPECT_NEAR(p.a + p.b, normal_lower(h), 4e-15);
  }
}

TEST(BivariateNormal, CorrelationsOfPlusAndMinusOne) {
  EXPECT_EQ(bivariate_normal(1.0, 2.0, 1.0), normal_lower(1.0));
  EXPECT_EQ(bivariate_normal(1.0, 2.0, -1.0), normal_between(-2.0, 1.0));
  EXPECT_EQ(bivariate_normal(-1.0, 0.5, -1.0), 0.0);
  EXPECT_EQ(bivariate_normal(-HUGE_VAL, 0.5, 0.3), 0.0);
  EXPECT_EQ(bivariate_normal(HUGE_VAL, 0.5, 0.3), normal_lower(0.5));
  EXPECT_TRUE(std::isnan(bivariate_normal(NAN, 0.5, 0.3)));
  EXPECT_EQ(bivariate_density(1.0, 2.0, 1.0), 0.0);
  EXPECT_EQ(bivariate_density(1.0, 1.0, 1.0), HUGE_VAL);
}

TEST(BivariateNormal, DensityIsTheDerivativeInRho) {
  for (const double rho : {-0.95, -0.4, 0.0, 0.5, 0.97}) {
    const double h = 0.7, k = -1.3, step = 1e-5;
    const double slope =
        (bivariate_normal(h, k, rho + step) - bivariate_normal(h, k, rho - step)) / (2 * step);
    EXPECT_NEAR(bivariate_density(h, k, rho), slope, 1e-9) << rho;
  }
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
