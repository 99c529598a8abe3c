// The exact algorithm: against the 40-digit references of
// tests/reference/exact_reference.txt, the tables the issue names, the
// zero-cell conventions, given thresholds, the p-value and the interval.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "estimation/bivariate_normal.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"
#include "support/reference_data.h"
#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

struct reference {
  bool given;
  table cells;
  options o;
  double h, k, root, se, se_at_zero, p[4];
};

// The lines of tests/reference/exact_reference.txt (its generator's
// docstring gives the fields).
std::vector<reference> read_references() {
  std::vector<reference> all;
  for (const auto& row : testing_support::reference_rows("exact_reference.txt")) {
    if (row.size() != 16) throw std::runtime_error("exact_reference.txt: a line of the wrong length");
    reference x{};
    x.given = row[0] == "given";
    x.cells = {std::stod(row[1]), std::stod(row[2]), std::stod(row[3]), std::stod(row[4])};
    x.o.zero_cells = row[5] == "replace" ? zero_cells::replace : zero_cells::keep_margins;
    if (x.o.zero_cells == zero_cells::replace) x.o.zero_cell_value = std::stod(row[6]);
    double* fields[] = {&x.h, &x.k, &x.root, &x.se, &x.se_at_zero, &x.p[0], &x.p[1], &x.p[2], &x.p[3]};
    for (std::size_t i = 0; i < 9; ++i) *fields[i] = std::strtod(row[7 + i].c_str(), nullptr);
    all.push_back(x);
  }
  return all;
}

std::string describe(const table& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%.17g, %.17g, %.17g, %.17g", t.a, t.b, t.c, t.d);
  return text;
}

// How far any cell moves when r moves by one unit in its last place.
double resolution_of(const result& got) {
  const double step = std::nextafter(std::fabs(got.r), 2.0) - std::fabs(got.r);
  return bivariate_density(got.threshold_row, got.threshold_col, got.r) * step;
}

TEST(ExactEstimate, MatchesTheFortyDigitReferences) {
  const std::vector<reference> all = read_references();
  ASSERT_GT(all.size(), 200u);
  double worst_r = 0.0, worst_se = 0.0, worst_cell = 0.0;
  for (const reference& x : all) {
    SCOPED_TRACE(describe(x.cells) + (x.given ? " given" : "") +
                 (x.o.zero_cells == zero_cells::replace ? " replace" : ""));
    const result got = x.given ? estimate(x.cells, x.h, x.k, x.o) : estimate(x.cells, x.o);
    ASSERT_EQ(got.state, status::ok);
    EXPECT_NEAR(got.threshold_row, x.h, 1e-15 * std::fmax(1.0, std::fabs(x.h)));
    EXPECT_NEAR(got.threshold_col, x.k, 1e-15 * std::fmax(1.0, std::fabs(x.k)));
    EXPECT_NEAR(got.r, x.root, std::fabs(x.root) <= 0.999 ? 1e-12 : 1e-9);
    EXPECT_NEAR(got.se, x.se, 1e-11 * x.se);  // also where 1 - r^2 is below 1e-10
    EXPECT_NEAR(got.se_at_zero, x.se_at_zero, 1e-12 * x.se_at_zero);
    worst_r = std::fmax(worst_r, std::fabs(got.r - x.root));
    worst_se = std::fmax(worst_se, std::fabs(got.se - x.se) / x.se);
    // The model's cells at the estimate, each against its reference: to
    // 1e-13, or to the cell's change over one unit in the last place of r
    // where that is larger (ModelCellsReproduceTheProportions).
    if (std::fabs(got.r) == 1.0) continue;  // a root within rounding of +-1: no cells to compare
    const model_cells m = model_cells_at(got.threshold_row, got.threshold_col, got.r);
    const double mine[4] = {m.a, m.b, m.c, m.d};
    const double resolution = resolution_of(got);
    for (int i = 0; i < 4; ++i) {
      if (x.p[i] < 1e-12) continue;
      EXPECT_NEAR(mine[i], x.p[i], std::fmax(1e-13 * x.p[i], resolution)) << "cell " << i;
      worst_cell = std::fmax(worst_cell, std::fabs(mine[i] - x.p[i]) / x.p[i]);
    }
  }
  std::printf("worst |r - root| %.2g, se %.2g relative, cell %.2g relative over %zu cases\n",
              worst_r, worst_se, worst_cell, all.size());
}

TEST(ExactEstimate, TheTablesThatTheClassicAlgorithmGetsWrong) {
  struct target {
    table t;
    double r;
  };
  for (const target& c : {target{{6250, 957788, 0, 35962}, 0.519482},
                          target{{0, 211436, 6134, 782430}, -0.697673},
                          target{{30, 20, 10, 40}, 0.607073}}) {
    SCOPED_TRACE(describe(c.t));
    const result got = estimate(c.t);
    EXPECT_EQ(got.state, status::ok);
    EXPECT_EQ(got.how, method::newton);
    EXPECT_NEAR(got.r, c.r, 5e-7);
  }
  const result classic = estimate({30, 20, 10, 40}, options{algorithm::classic});
  EXPECT_NEAR(classic.r, 0.607076, 5e-7);
}

// Generated tables: the model's four cells at r are the corrected table's
// proportions, and r lies inside (-1, 1).  To 1e-13 relative, or to the
// change of the cell over one unit in the last place of r where that is
// larger: near r = -1 a cell of 4000 in 1.5e6 moves by 4e-13 of itself from
// one double to the next, and no r does better.
TEST(ExactEstimate, ModelCellsReproduceTheProportions) {
  std::mt19937_64 generator(13);
  std::uniform_int_distribution<int> count(1, 1000);
  std::uniform_int_distribution<int> scale(0, 3);
  for (int i = 0; i < 3000; ++i) {
    const double f = std::pow(10.0, scale(generator));
    const table t{f * count(generator), f * count(generator), f * count(generator),
                  f * count(generator)};
    SCOPED_TRACE(describe(t));
    const result got = estimate(t);
    ASSERT_EQ(got.state, status::ok);
    if (got.how == method::no_association) continue;
    EXPECT_GT(got.r, -1.0);
    EXPECT_LT(got.r, 1.0);
    const model_cells m = model_cells_at(got.threshold_row, got.threshold_col, got.r);
    const double n = t.a + t.b + t.c + t.d;
    const double resolution = resolution_of(got);
    for (const auto& [model, cell] : {std::pair{m.a, t.a}, std::pair{m.b, t.b},
                                       std::pair{m.c, t.c}, std::pair{m.d, t.d}})
      EXPECT_NEAR(model, cell / n, std::fmax(1e-13 * (cell / n), resolution));
  }
}

TEST(ExactEstimate, ZeroCellsKeepingTheMargins) {
  // An empty cell: half a unit onto its diagonal, the margins kept.
  const result one = estimate({0, 10, 10, 20});
  EXPECT_EQ(one.state, status::ok);
  EXPECT_TRUE(one.corrected);
  EXPECT_NEAR(one.threshold_row, normal_quantile(10.0 / 40.0), 1e-15);
  EXPECT_NEAR(one.r, -0.578584182794909, 1e-12);
  // An empty diagonal: r = -1 or +1 with no error, and a one-point interval.
  const result minus = estimate({0, 10, 10, 0});
  EXPECT_EQ(minus.how, method::empty_diagonal);
  EXPECT_EQ(minus.r, -1.0);
  EXPECT_EQ(minus.se, 0.0);
  EXPECT_EQ(confidence_interval(minus).lower, -1.0);
  EXPECT_EQ(confidence_interval(minus).upper, -1.0);
  EXPECT_EQ(estimate({10, 0, 0, 7}).r, 1.0);
  // A count below one half beside the empty cell cannot give up half a
  // unit, nor can one of exactly one half, which it would leave empty.
  for (const table& t : {table{0, 0.25, 10, 20}, table{0, 0.5, 10, 20}, table{0.5, 0, 10, 20},
                         table{20, 10, 0.5, 0}}) {
    SCOPED_TRACE(describe(t));
    EXPECT_EQ(estimate(t).state, status::bad_table);
    EXPECT_EQ(estimate(t, 0.1, -0.2).state, status::bad_table);
  }
}

TEST(ExactEstimate, ZeroCellsReplaced) {
  options o;
  o.zero_cells = zero_cells::replace;
  const result got = estimate({0, 10, 10, 20}, o);  // 0.5, 10, 10, 20: the margins change
  EXPECT_EQ(got.state, status::ok);
  EXPECT_TRUE(got.corrected);
  const result same = estimate({0.5, 10, 10, 20});
  EXPECT_EQ(got.r, same.r);
  EXPECT_EQ(got.threshold_row, same.threshold_row);
  // An empty diagonal is estimated like any table.
  const result diagonal = estimate({0, 10, 12, 0}, o);
  EXPECT_EQ(diagonal.how, method::newton);
  EXPECT_LT(diagonal.r, -0.95);
  // A value that is no count refuses the options, for every table.
  o.zero_cell_value = 0.0;
  EXPECT_EQ(estimate({0, 10, 10, 20}, o).state, status::bad_options);
  EXPECT_EQ(estimate({30, 20, 10, 40}, o).state, status::bad_options);
}

TEST(ExactEstimate, TablesWithoutAnEstimate) {
  options replace;
  replace.zero_cells = zero_cells::replace;
  for (const options& o : {options{}, replace}) {
    EXPECT_EQ(estimate({0, 0, 10, 20}, o).state, status::bad_table);  // an empty row
    EXPECT_EQ(estimate({0, 10, 0, 20}, o).state, status::bad_table);  // an empty column
    EXPECT_EQ(estimate({-1, 10, 5, 20}, o).state, status::bad_table);
    EXPECT_EQ(estimate({NAN, 10, 5, 20}, o).state, status::invalid_operation);
    EXPECT_EQ(estimate({HUGE_VAL, 10, 5, 20}, o).state, status::invalid_operation);
  }
  // No estimate: every figure NaN.
  const result none = estimate({0, 0, 10, 20});
  EXPECT_TRUE(std::isnan(none.r) && std::isnan(none.se) && std::isnan(none.se_at_zero));
  EXPECT_TRUE(std::isnan(none.p_value));
}

// A root within rounding of -1 or +1 is that estimate (its reference lines
// hold the error), and its interval is the point.
TEST(ExactEstimate, RootsWithinRoundingOfOne) {
  for (const double sign : {-1.0, 1.0}) {
    const table t = sign > 0 ? table{1e9, 1, 1, 1e9} : table{1, 1e9, 1e9, 1};
    const result edge = estimate(t);
    EXPECT_EQ(edge.state, status::ok);
    EXPECT_EQ(edge.r, sign);
    EXPECT_GT(edge.se, 0.0);
    EXPECT_EQ(confidence_interval(edge).lower, sign);
    EXPECT_EQ(confidence_interval(edge).upper, sign);
  }
}

TEST(ExactEstimate, SettledWithoutIterating) {
  const result none = estimate({10, 20, 30, 60});
  EXPECT_EQ(none.how, method::no_association);
  EXPECT_EQ(none.r, 0.0);
  EXPECT_EQ(none.se, none.se_at_zero);
  EXPECT_EQ(none.p_value, 1.0);
  // A symmetric table: 1/4 + asin(r) / (2 pi) = 40 / 100.
  const result symmetric = estimate({40, 10, 10, 40});
  EXPECT_EQ(symmetric.how, method::closed_form);
  EXPECT_NEAR(symmetric.r, 0.80901699437494742, 2e-16);  // cos(pi / 5)
}

TEST(GivenThresholds, AtTheMarginsTheMaximumIsTheRoot) {
  for (const table& t : {table{30, 20, 10, 40}, table{5000, 40, 30, 2}, table{3, 90, 70, 800}}) {
    SCOPED_TRACE(describe(t));
    const result exact = estimate(t);
    const result given = estimate(t, exact.threshold_row, exact.threshold_col);
    EXPECT_EQ(given.state, status::ok);
    EXPECT_EQ(given.how, method::maximum_likelihood);
    EXPECT_NEAR(given.r, exact.r, 1e-12);
    EXPECT_NEAR(given.se_at_zero, exact.se_at_zero, 1e-12 * exact.se_at_zero);
  }
}

// Newton's method on the score converges in a few steps from Pearson's
// start; a wrong curvature leaves the work to bisection (about 52 steps).
TEST(GivenThresholds, NewtonTakesFewSteps) {
  EXPECT_LE(estimate({30, 20, 10, 40}, 0.1, -0.3).iterations, 8);
  EXPECT_LE(estimate({12, 7, 3, 25}, -0.2, 0.4).iterations, 8);
}

TEST(GivenThresholds, NonFiniteThresholds) {
  EXPECT_EQ(estimate({30, 20, 10, 40}, NAN, 0.0).state, status::invalid_operation);
  EXPECT_EQ(estimate({30, 20, 10, 40}, 0.0, -HUGE_VAL).state, status::invalid_operation);
  EXPECT_EQ(estimate({30, 20, 0, 0}, 0.0, 0.0).state, status::bad_table);
  // A constant item: its threshold is infinite and its table has an empty row.
  EXPECT_EQ(estimate({0, 0, 10, 20}, -HUGE_VAL, 0.3).state, status::bad_table);
}

TEST(Inference, PValueOfEveryOkResult) {
  for (const options& o : {options{}, options{algorithm::classic}}) {
    const result got = estimate({30, 20, 10, 40}, o);
    EXPECT_NEAR(got.p_value, 2.0 * normal_upper(std::fabs(got.r) / got.se_at_zero), 1e-17);
    EXPECT_TRUE(std::isnan(estimate({0, 0, 10, 20}, o).p_value));
  }
  // Negative associations are two-sided too.
  const result negative = estimate({10, 40, 30, 20});
  EXPECT_NEAR(negative.p_value, estimate({40, 10, 20, 30}).p_value, 1e-15);
}

TEST(Inference, FisherZInterval) {
  const result got = estimate({30, 20, 10, 40});
  const interval ci = confidence_interval(got, 0.95);
  const double half = 1.959963984540054 * got.se / (1.0 - got.r * got.r);
  EXPECT_NEAR(ci.lower, std::tanh(std::atanh(got.r) - half), 1e-15);
  EXPECT_NEAR(ci.upper, std::tanh(std::atanh(got.r) + half), 1e-15);
  EXPECT_LT(confidence_interval(got, 0.5).upper, ci.upper);
  EXPECT_TRUE(std::isnan(confidence_interval(got, 1.0).lower));
  EXPECT_TRUE(std::isnan(confidence_interval(got, 0.0).upper));
  EXPECT_TRUE(std::isnan(confidence_interval(estimate({0, 0, 1, 1})).lower));
}

TEST(ExactEstimate, KeepsTheCallersEnvironment) {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_UPWARD);
  const result got = estimate({6250, 957788, 0, 35962});
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(mode, FE_UPWARD);
  EXPECT_EQ(got.r, estimate({6250, 957788, 0, 35962}).r);
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
