// Cody's normal integral: both tails against 40-digit values, the
// identities, and the interval routine's narrow intervals.
#include "normal/normal_integral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tetrachoric::inline v2::detail {
namespace {

// Phi(x) and 1 - Phi(x) by mpmath (tests/reference/bivariate_reference.py),
// at the branch points 0.66291 and sqrt(32) and far into both tails.
struct tail_case {
  double x, lower, upper;
};
constexpr tail_case kTails[] = {
    {-38, 2.8854283600687843e-316, 1.0},
    {-37, 5.7255712225245768e-300, 1.0},
    {-20, 2.7536241186062337e-89, 1.0},
    {-10, 7.6198530241605261e-24, 1.0},
    {-5.657, 7.7020881721776008e-9, 0.99999999229791183},
    {-3, 0.0013498980316300945, 0.99865010196836991},
    {-1, 0.15865525393145705, 0.84134474606854295},
    {-0.5, 0.3085375387259869, 0.6914624612740131},
    {0.3, 0.61791142218895263, 0.38208857781104737},
    {0.66291, 0.74630590161026006, 0.25369409838973994},
    {0.7, 0.75803634777692697, 0.24196365222307303},
    {2, 0.97724986805182079, 0.022750131948179207},
    {5.7, 0.9999999940096286, 5.9903714010635282e-9},
    {8.3, 0.99999999999999995, 5.205569744890254e-17},
};

TEST(NormalIntegral, BothTailsToRelativeAccuracy) {
  for (const tail_case& c : kTails) {
    SCOPED_TRACE(c.x);
    // Two units in the last place; the subnormal result at -38 keeps fewer digits.
    const double tolerance = c.x < -37.5 ? 1e-7 : 4.5e-16;
    EXPECT_NEAR(normal_lower(c.x), c.lower, tolerance * c.lower);
    EXPECT_NEAR(normal_upper(c.x), c.upper, tolerance * c.upper);
    EXPECT_EQ(normal_upper(-c.x), normal_lower(c.x));
  }
}

TEST(NormalIntegral, Limits) {
  EXPECT_EQ(normal_lower(0.0), 0.5);
  EXPECT_EQ(normal_lower(-40.0), 0.0);
  EXPECT_EQ(normal_lower(40.0), 1.0);
  EXPECT_EQ(normal_lower(-HUGE_VAL), 0.0);
  EXPECT_TRUE(std::isnan(normal_lower(NAN)));
  EXPECT_NEAR(normal_density(1.0), 0.24197072451914337, 1e-17);
}

TEST(NormalIntegral, IntervalsKeepTheirDigits) {
  // Phi(b) - Phi(a) = integral of the density, for narrow intervals in the
  // upper tail, the lower tail and across 0 (midpoint rule, error ~ w^3).
  const double width = 1e-6;
  for (const double mid : {-7.0, -2.0, 0.0, 0.3, 3.0, 7.0}) {
    SCOPED_TRACE(mid);
    const double got = normal_between(mid - width / 2, mid + width / 2);
    const double expected = width * normal_density(mid);
    EXPECT_NEAR(got, expected, 1e-9 * expected);
  }
  EXPECT_EQ(normal_between(1.0, 1.0), 0.0);
  EXPECT_EQ(normal_between(2.0, 1.0), 0.0);
  EXPECT_NEAR(normal_between(-1.0, 2.0), 0.81859461412036374, 2e-16);
}

TEST(NormalIntegral, SharedPointsGiveTheSameBits) {
  // Across both branch points and 0, into both tails, and NaN.
  std::vector<double> xs = {0.0, -0.0, 0.66291, -0.66291, 5.656854249492380195, -40.0, 40.0,
                            std::nan("")};
  for (double x = -9.0; x <= 9.0; x += 0.173) xs.push_back(x);
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const double lo : xs) {
    const normal_point p = normal_point_at(lo);
    EXPECT_TRUE(same(p.lower, normal_lower(lo))) << lo;
    EXPECT_TRUE(same(p.upper, normal_upper(lo))) << lo;
    for (const double hi : xs)
      EXPECT_TRUE(same(normal_between(p, normal_point_at(hi)), normal_between(lo, hi))) << lo << " " << hi;
  }
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
