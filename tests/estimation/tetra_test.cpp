#include "estimation/tetra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "estimation/cell_probabilities.h"
#include "estimation/floating_point_check.h"
#include "estimation/widened_constants.h"
#include "support/reference_data.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

struct tetra_result {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
};

tetra_result run_tetra(double a, double b, double c, double d) {
  tetra_result out{9.0, 9.0, 9.0, 99, 99};  // every output must be written
  TETRA(a, b, c, d, out.r, out.sd_r, out.sd_zero, out.method_code, out.fault);
  return out;
}

// Expected values: r to `digits` decimals (0: exactly), the standard errors
// to as many decimals or to four significant digits, whichever is looser.
struct tetra_case {
  double a, b, c, d;
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
  int digits;
  const char* why;
};

void PrintTo(const tetra_case& c, std::ostream* os) {
  *os << c.a << ", " << c.b << ", " << c.c << ", " << c.d << " (" << c.why << ")";
}

class TetraTable : public testing::TestWithParam<tetra_case> {};

TEST_P(TetraTable, GivesTheKnownResult) {
  const tetra_case& c = GetParam();
  const tetra_result got = run_tetra(c.a, c.b, c.c, c.d);
  EXPECT_EQ(got.fault, c.fault);
  EXPECT_EQ(got.method_code, c.method_code);
  const double tolerance = c.digits == 0 ? 0.0 : 0.5 * std::pow(10.0, -c.digits);
  EXPECT_NEAR(got.r, c.r, tolerance);
  EXPECT_NEAR(got.sd_zero, c.sd_zero, std::max(tolerance, 5e-4 * c.sd_zero));
  // 5, 100, 50, 0: sd_r known only as 1.2e5.
  EXPECT_NEAR(got.sd_r, c.sd_r, std::max(tolerance, (c.sd_r > 1e3 ? 5e-2 : 5e-4) * c.sd_r));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TetraTable,
    testing::Values(
        tetra_case{-1, 2, 3, 4, 0, 0, 0, 0, 2, 0, "negative cell"},
        tetra_case{0, 0, 3, 4, 0, 0, 0, 0, 2, 0, "empty row"},
        tetra_case{0, 5, 0, 7, 0, 0, 0, 0, 2, 0, "empty column"},
        tetra_case{10, 0, 0, 10, 1, 0, 0.3512, 3, 0, 4, "empty diagonal b c"},
        tetra_case{0, 10, 10, 0, -1, 0, 0.3512, 3, 0, 4, "empty diagonal a d"},
        tetra_case{0, 1, 1, 0, -1, 0, 1.1107, 4, 0, 4, "adjusted cells all 0.5"},
        tetra_case{1, 0, 0, 1, 1, 0, 1.1107, 4, 0, 4, "adjusted cells all 0.5"},
        tetra_case{20, 20, 20, 20, 0, 0.1756, 0.1756, 4, 0, 4, "no association"},
        tetra_case{40, 10, 10, 40, 0.8090170, 0.0739, 0.1571, 2, 0, 4, "symmetric"},
        tetra_case{30, 20, 10, 40, 0.6071, 0.1152, 0.1589, 24, 0, 4, "three Newton updates"},
        tetra_case{10, 20, 30, 40, -0.1500, 0.1653, 0.1671, 9, 0, 4, "columns exchanged"},
        tetra_case{0, 10, 10, 20, -0.5786, 0.2533, 0.2936, -24, 0, 4, "corrected, exchanged"},
        // The next three rows' r and standard errors are this program's own
        // results, with no independent source; what each row pins down is
        // its method code and fault.
        // Initial estimate 0.9499999911: above the switch, the widened 0.95f
        // (0.9499999881), so the quadrature at once; below the double 0.95,
        // which would take the series (code 166).
        tetra_case{72247, 54731, 46, 53003, 0.9500, 0.001698, 0.003949, 1, 0, 4,
                   "initial estimate between 0.95f and 0.95"},
        // Converges after exactly 24 failed convergence tests, one short of NITER.
        tetra_case{58594, 2, 32665, 51121, 0.983401, 0.001955, 0.004302, 1, 0, 6,
                   "converges at the last iteration allowed"},
        // Rounding in the variance sum of sd_r makes it negative: taken as 0.
        tetra_case{23756120673953108.0, 36326434669408168.0, 0, 21, 0.6763, 0, 0.02681, -6, 0, 4,
                   "negative variance sum: sd_r is 0"},
        tetra_case{25, 25, 25, 24, -0.0160, 0.1579, 0.1579, 6, 0, 4, "small negative association"},
        tetra_case{5, 100, 50, 0, -kFloatCap, 1.2e5, 0.1345, -1, 0, 0,
                   "clamped to the cap twice: equality exit stands"},
        tetra_case{0, 2000, 2000, 5000, 0, 0, 0, 1, 1, 0, "no convergence in the quadrature"},
        tetra_case{50, 1000, 0, 10000, 0, 0, 0, 1, 1, 0,
                   "clamped to 0 twice: a stall at the bound, not an estimate"},
        tetra_case{1000, 50, 10000, 0, 0, 0, 0, 1, 1, 0, "the same with columns exchanged"},
        tetra_case{0, 1500, 2000, 300, 0, 0, 0, 1, 1, 0,
                   "quadrature 0 at two points: no secant through them"}));

// Tables whose results come from the model, not from this program
// (tests/reference/tetra_tables.py): the exact tetrachoric correlation of
// the corrected table, the standard errors' formulas at it with exact
// normal areas, the series' length by the stopping rule, and whether
// Newton's method on the exact series converges under TETRA's rules.  The
// estimate meets its tolerance of 1e-6 on the probability, so r agrees to
// 4 decimals and the standard errors to 4 significant digits; an estimate
// at the bound is the bound itself.
TEST(Tetra, AgreesWithTheModel) {
  const auto rows = testing_support::reference_rows("tetra_tables.txt");
  ASSERT_GE(rows.size(), 5u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 9u);
    double cells[4];
    for (std::size_t i = 0; i < 4; ++i) cells[i] = std::strtod(row[i].c_str(), nullptr);
    const auto [a, b, c, d] = cells;
    SCOPED_TRACE(testing::Message() << a << ", " << b << ", " << c << ", " << d);
    const double r = std::strtod(row[4].c_str(), nullptr);
    const double sd_r = std::strtod(row[5].c_str(), nullptr);
    const double sd_zero = std::strtod(row[6].c_str(), nullptr);
    const auto terms = static_cast<std::int32_t>(std::stol(row[7]));
    const std::string& newton = row[8];
    const tetra_result got = run_tetra(a, b, c, d);
    if (newton == "fails") {
      EXPECT_EQ(got.fault, 1);
      continue;
    }
    ASSERT_EQ(got.fault, 0);
    if (std::fabs(r - kFloatCap) < 1e-11) {
      EXPECT_EQ(got.r, kFloatCap);
    } else {
      EXPECT_NEAR(got.r, r, 5e-5);
    }
    EXPECT_NEAR(got.sd_r, sd_r, 5e-4 * sd_r);
    EXPECT_NEAR(got.sd_zero, sd_zero, 5e-4 * sd_zero);
    const bool corrected = a == 0 || b == 0 || c == 0 || d == 0;
    EXPECT_EQ(got.method_code < 0, corrected);
    EXPECT_EQ(std::abs(got.method_code), newton == "converges" ? terms : 1);
  }
}

TEST(Tetra, ExchangingTheColumnsNegatesTheEstimate) {
  for (const auto& [a, b, c, d] : std::vector<std::array<double, 4>>{
           {10, 20, 30, 40}, {0, 10, 10, 20}, {30, 20, 10, 40}, {5, 100, 50, 0}}) {
    SCOPED_TRACE(testing::Message() << a << ", " << b << ", " << c << ", " << d);
    const tetra_result entered = run_tetra(a, b, c, d);
    const tetra_result exchanged = run_tetra(b, a, d, c);
    EXPECT_EQ(entered.fault, 0);
    EXPECT_EQ(entered.r, -exchanged.r);
    EXPECT_EQ(entered.method_code, exchanged.method_code);
    EXPECT_NEAR(entered.sd_r, exchanged.sd_r, 1e-9 * entered.sd_r);
    EXPECT_NEAR(entered.sd_zero, exchanged.sd_zero, 1e-12);
  }
}

TEST(Tetra, TheFirstNewtonUpdateIsHalfAStep) {
  std::vector<double> path;
  tetra_outputs out;
  clear_arithmetic_flags();
  ASSERT_FALSE(tetra(
      0, 10, 10, 20, out,
      [](void* context, double rho) { static_cast<std::vector<double>*>(context)->push_back(rho); },
      &path));
  const double r = out.r;
  ASSERT_GE(path.size(), 3u);
  EXPECT_NEAR(path[0], 0.4959, 5e-5);  // Yule's coefficient of 0.5, 9.5, 9.5, 20.5
  EXPECT_NEAR(path[1], 0.5351, 5e-5);  // a full step would reach about 0.574
  EXPECT_NEAR(path.back(), 0.5786, 5e-5);
  EXPECT_EQ(-path.back(), r);
}

// The oriented table of TETRA rebuilt independently, for the property test.
struct oriented {
  double p_cell, p_row, p_col, x_col, x_row, density_zero;
};

oriented orient(double a, double b, double c, double d) {
  const double shift = (a == 0 || d == 0) ? 0.5 : (b == 0 || c == 0) ? -0.5 : 0.0;
  a += shift;
  b -= shift;
  c -= shift;
  d += shift;
  const double n = a + b + c + d;
  const bool exchanged = a * d - b * c < 0;
  oriented o{};
  o.p_cell = (exchanged ? b : a) / n;
  o.p_col = (exchanged ? b + d : a + c) / n;
  o.p_row = (a + b) / n;
  std::int32_t scratch;
  o.x_col = PPND(o.p_col, scratch);
  o.x_row = PPND(o.p_row, scratch);
  o.density_zero = std::exp(0.5 * (-o.x_row * o.x_row - o.x_col * o.x_col)) / kFloatTwoPi;
  return o;
}

TEST(Tetra, EverySeriesEstimateSolvesItsEquation) {
  std::mt19937_64 generator(20261222);
  std::uniform_int_distribution<int> empty(0, 9);
  std::uniform_real_distribution<double> cell(0.0, 1.0);
  const double scales[] = {10, 60, 400};
  int series_estimates = 0;
  for (int i = 0; i < 4000; ++i) {
    double cells[4];
    const double scale = scales[i % 3];
    for (double& x : cells) x = empty(generator) == 0 ? 0.0 : std::floor(scale * cell(generator));
    const auto [a, b, c, d] = cells;
    SCOPED_TRACE(testing::Message() << a << ", " << b << ", " << c << ", " << d);
    const tetra_result got = run_tetra(a, b, c, d);
    ASSERT_TRUE(std::isfinite(got.r) && std::isfinite(got.sd_r) && std::isfinite(got.sd_zero));
    EXPECT_LE(std::fabs(got.r), 1.0);
    EXPECT_GE(got.sd_r, 0.0);
    EXPECT_GE(got.sd_zero, 0.0);
    if (got.fault != 0) {
      EXPECT_EQ(got.r, 0.0);
      EXPECT_EQ(got.sd_r, 0.0);
      continue;
    }
    EXPECT_TRUE(got.method_code != 0 && got.method_code != 5 && got.method_code != -5 &&
                (got.method_code > -2 || got.method_code < -5))
        << got.method_code;
    if (std::abs(got.method_code) >= 6) {
      ++series_estimates;
      clear_arithmetic_flags();
      const oriented o = orient(a, b, c, d);
      series_result s{};
      ASSERT_FALSE(series_probability(std::fabs(got.r), o.x_col, o.x_row, o.p_row, o.p_col,
                                      o.density_zero, s));
      EXPECT_LE(std::fabs(s.p_sum - o.p_cell), 1e-6);
      EXPECT_EQ(std::abs(got.method_code), static_cast<std::int32_t>(s.k));
    }
  }
  EXPECT_GT(series_estimates, 2000);
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
