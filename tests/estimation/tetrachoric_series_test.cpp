// The tetrachoric series against Plackett's integral in 40 digits, and
// its refusals where its terms cancel.
#include "estimation/tetrachoric_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

// One corner's orthant by the series, NaN where it refuses.
double series_at(double h, double k, double r) {
  const int terms = series_terms(r);
  if (terms == 0) return std::nan("");
  hermite_table th, tk;
  scaled_hermite(&h, 1, 0, terms, &th);
  scaled_hermite(&k, 1, 0, terms, &tk);
  double at_rho, at_minus, size;
  series_sums(&th, 1, &tk, 1, r, terms, &at_rho, &at_minus, &size);
  return series_orthant(at_rho, size, normal_lower(h), normal_lower(k), normal_density(h),
                        normal_density(k));
}

// P(X < h, Y < k; r) (tests/reference/tetrachoric_series_reference.py).
// `taken`: whether the series may give it.  It refuses where its terms,
// with the tails' product, exceed eight times the orthant (a negative r
// with both thresholds out: the terms alternate) or where the orthant is
// far below the densities' scale that bounds the remainder (-3, -3).
struct orthant_case {
  double h, k, r, p;
  bool taken;
};
constexpr orthant_case kOrthants[] = {
    {-1.3, -1.3, 0.5, 0.030942071467778317, true},
    {-0.4, -1.3, 0.5, 0.068404303513551234, true},
    {-0.4, -1.3, -0.5, 0.0071503710804994999, false},
    {0.0, 0.0, 0.7, 0.3734083444466825, true},
    {-2.5, -0.1, 0.3, 0.0048567445870549627, true},
    {-0.2, -0.2, -0.7, 0.062059787263526093, true},
    {-1.0, -2.0, 0.71, 0.018692356216744644, true},
    {-3.0, -3.0, 0.2, 1.1434588610931851e-5, false},
    {0.0, -1.5, 0.0, 0.033403600634429033, true},
    {-0.8, -0.6, -0.28, 0.032885813940756014, true},
    {-1.7, -0.9, 0.64, 0.031711450936907425, true},
    {-0.05, -2.2, -0.6, 0.00037296499121903923, false},
};

TEST(TetrachoricSeries, ExactToRoundingWhereItIsTaken) {
  for (const orthant_case& c : kOrthants) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.k << ", " << c.r);
    const double p = series_at(c.h, c.k, c.r);
    EXPECT_EQ(!std::isnan(p), c.taken);
    if (c.taken) {
      EXPECT_NEAR(p, c.p, 4e-15 * c.p);
    }
  }
}

TEST(TetrachoricSeries, TermsFollowTheCorrelation) {
  // Up to |r| = 0.72 (2^-60 after 128 terms, from (m + 1) (1 - |r|) |r|^-(m+1)).
  EXPECT_EQ(series_terms(0.0), 2);
  EXPECT_EQ(series_terms(0.72), series_terms(-0.72));
  EXPECT_GT(series_terms(0.72), 0);
  EXPECT_EQ(series_terms(0.75), 0);
  EXPECT_EQ(series_terms(1.0), 0);
  EXPECT_EQ(series_terms(std::nan("")), 0);
  for (const double r : {0.1, 0.3, 0.5, 0.7}) {
    const int m = series_terms(r);
    EXPECT_EQ(m % 2, 0);
    EXPECT_LE(std::pow(r, m + 1) / ((m + 1) * (1 - r)), 0x1p-60) << r;
    EXPECT_GT(std::pow(r, m - 1) / ((m - 1) * (1 - r)), 0x1p-60) << r;
  }
}

TEST(TetrachoricSeries, ATableExtendedIsTheTableFilledAtOnce) {
  const double x[2] = {-1.7, -0.3};
  hermite_table once[2], extended[2];
  scaled_hermite(x, 2, 0, 60, once);
  scaled_hermite(x, 2, 0, 21, extended);
  scaled_hermite(x, 2, 21, 60, extended);
  for (int t = 0; t < 2; ++t)
    for (int m = 0; m < 60; ++m) EXPECT_EQ(std::memcmp(&once[t].at[m], &extended[t].at[m], sizeof(double)), 0) << m;
  // He_3(x) / sqrt(3!) = (x^3 - 3x) / sqrt(6).
  EXPECT_NEAR(once[0].at[3], (-1.7 * -1.7 * -1.7 + 3 * 1.7) / std::sqrt(6.0), 1e-15);
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
