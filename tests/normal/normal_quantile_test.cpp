// AS 241: reference quantiles, the symmetry, and the round trip through
// Cody's integral in both tails.
#include "normal/normal_quantile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

// By mpmath (tests/reference/bivariate_reference.py): each of the three
// ranges of the approximation and its split points.
struct quantile_case {
  double p, z;
};
constexpr quantile_case kQuantiles[] = {
    {1e-300, -37.047096299361199}, {1e-50, -14.933337534788489}, {1e-10, -6.3613409024040562},
    {1.4e-11, -6.6567230915181836}, {0.001, -3.0902323061678135}, {0.025, -1.9599639845400542},
    {0.075, -1.4395314709384559},  {0.3, -0.52440051270804078},  {0.5, 0.0},
    {0.99, 2.3263478740408408},
};

TEST(NormalQuantile, MatchesReferenceValues) {
  for (const quantile_case& c : kQuantiles) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(normal_quantile(c.p), c.z, 4e-16 * std::fabs(c.z));
  }
}

// Above 1/2 the tail 1 - p is exact (Sterbenz), so the two sides agree
// exactly, in the central range and in both tail ranges.
TEST(NormalQuantile, Symmetric) {
  for (const double p : {0.6, 0.975, 0.99, 0.999999, 1.0 - 1e-12}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(normal_quantile(p), -normal_quantile(1.0 - p));
  }
}

TEST(NormalQuantile, InvertsTheIntegral) {
  // The rounding of z alone moves Phi(z) by about z^2 ulps of p.
  for (double p = 1e-300; p < 0.5; p *= 3.7) {
    SCOPED_TRACE(p);
    const double z = normal_quantile(p);
    EXPECT_NEAR(normal_lower(z), p, 1e-15 * (1.0 + z * z) * p);
  }
}

TEST(NormalQuantile, EndsAndOutside) {
  EXPECT_EQ(normal_quantile(0.0), -HUGE_VAL);
  EXPECT_EQ(normal_quantile(1.0), HUGE_VAL);
  EXPECT_TRUE(std::isnan(normal_quantile(-0.1)));
  EXPECT_TRUE(std::isnan(normal_quantile(1.1)));
  EXPECT_TRUE(std::isnan(normal_quantile(NAN)));
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
