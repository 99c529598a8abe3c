// The profile-likelihood interval of r x c tables: against the 40-digit
// bounds of tests/reference/polychoric_interval_reference.txt, the tables
// that reduce to 2 x 2, its invariants, random tables, the Wald method,
// the states and the caller's floating-point environment.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "estimation/polychoric_interval.h"
#include "support/reference_data.h"
#include "tetrachoric/interval.hpp"

namespace tetrachoric::inline v2 {
namespace {

// Compares interval bounds for ordinal tables with stored values, with other routes to the same
// interval and with symmetries that the bounds must obey. Counts are held row by row in flat
// vectors, and small helpers reshape them, describe them for failure messages and ask for the
// profile interval. The same invariant tables serve several tests, while the random test draws its
// own from a fixed seed. The last tests cover the Wald formula, the states returned in place of
// bounds, and the rounding mode and exception flags, which a call must leave as it found them.
constexpr double kTolerance = 1e-9;

// One parsed line. The counts are row by row, rows * cols of them; the threshold vectors hold rows
// - 1 and cols - 1 values when given is true and stay empty otherwise.
struct reference {
  bool given;
  double level;
  int rows, cols;
  std::vector<double> counts, row_thresholds, col_thresholds;
  double lower, upper;
};

// The lines of polychoric_interval_reference.txt (its generator's
// docstring gives the fields).
std::vector<reference> read_references() {
  std::vector<reference> all;
  for (const auto& row : testing_support::reference_rows("polychoric_interval_reference.txt")) {
    reference x{};
    x.given = row.at(0) == "given";
    x.level = std::stod(row.at(1));
    x.rows = std::stoi(row.at(2));
    x.cols = std::stoi(row.at(3));
    // The first four fields are the kind, the level and the two sizes, so the counts start at 4. A
    // 3 x 3 line with given thresholds has 9 counts at 4 to 12, row thresholds at 13 and 14,
    // column thresholds at 15 and 16 and bounds at 17 and 18: 19 fields. Without thresholds it has
    // 15.
    std::size_t at = 4;
    for (int cell = 0; cell < x.rows * x.cols; ++cell) x.counts.push_back(std::stod(row.at(at++)));
    if (x.given) {
      for (int i = 0; i + 1 < x.rows; ++i) x.row_thresholds.push_back(std::stod(row.at(at++)));
      for (int j = 0; j + 1 < x.cols; ++j) x.col_thresholds.push_back(std::stod(row.at(at++)));
    }
    x.lower = std::strtod(row.at(at++).c_str(), nullptr);
    x.upper = std::strtod(row.at(at++).c_str(), nullptr);
    // A line that is too short has already thrown in row.at; this catches one with fields left
    // over, which would mean that the sizes and the data disagree.
    if (at != row.size()) throw std::runtime_error("polychoric_interval_reference.txt: a line of the wrong length");
    all.push_back(std::move(x));
  }
  return all;
}

std::string describe(const std::vector<double>& counts, int rows, int cols) {
  std::string text = std::to_string(rows) + " x " + std::to_string(cols) + ":";
  for (const double x : counts) {
    // 17 significant digits reproduce a double exactly, so a failing table can be copied from the
    // message. The longest text is a space, 24 characters and the terminator, 26 in all, which
    // fits.
    char number[32];
    std::snprintf(number, sizeof number, " %.17g", x);
    text += number;
  }
  return text;
}

// Names no method, so these calls use confidence_interval's default, which the reference test
// expects to be the profile one.
interval_estimate profile_of(const std::vector<double>& counts, int rows, int cols,
                             double level = 0.95) {
  return confidence_interval(ordinal_table{counts.data(), rows, cols}, options{}, level);
}

TEST(PolychoricInterval, MatchesTheReferenceBounds) {
  const std::vector<reference> all = read_references();
  // Without a minimum count, an empty or cut-off reference file would let the loop below pass with
  // little or nothing checked.
  ASSERT_GE(all.size(), 20u);
  for (const reference& x : all) {
    SCOPED_TRACE(describe(x.counts, x.rows, x.cols) + (x.given ? " given" : "") + " at " +
                 std::to_string(x.level));
    const ordinal_table t{x.counts.data(), x.rows, x.cols};
    const interval_estimate got =
        x.given ? confidence_interval(t, x.row_thresholds.data(), x.col_thresholds.data(),
                                      options{}, x.level)
                : confidence_interval(t, options{}, x.level);
    ASSERT_EQ(got.state, status::ok);
    EXPECT_EQ(got.how, interval_method::profile);
    EXPECT_NEAR(got.lower, x.lower, kTolerance);
    EXPECT_NEAR(got.upper, x.upper, kTolerance);
    // A bound that the data let reach an end is that end exactly.
    if (std::fabs(x.lower) == 1.0) {
      EXPECT_EQ(got.lower, x.lower);
    }
    if (std::fabs(x.upper) == 1.0) {
      EXPECT_EQ(got.upper, x.upper);
    }
  }
}

TEST(PolychoricInterval, ATableThatReducesToTwoByTwoHasItsInterval) {
  // Empty rows and columns dropped, the rest is a b / c d; and a 2 x 2
  // table with given thresholds is the 2 x 2 given-threshold interval.
  const std::vector<double> spread = {30, 0, 20, 0, 0, 0, 10, 0, 40};
  // The middle row and middle column of spread are all zero; dropping them from 30 0 20 / 0 0 0 /
  // 10 0 40 leaves 30 20 / 10 40, these cells.
  const table cells{30, 20, 10, 40};
  for (const interval_method how : all_interval_methods) {
    for (const double level : {0.8, 0.95}) {
      const interval_estimate got = confidence_interval(ordinal_table{spread.data(), 3, 3},
                                                        options{}, level, how);
      const interval_estimate two = confidence_interval(cells, options{}, level, how);
      ASSERT_EQ(got.state, status::ok);
      // Equality is exact, not within a tolerance: the reduced table must give the very same
      // doubles as the 2 x 2 call.
      EXPECT_EQ(got.lower, two.lower);
      EXPECT_EQ(got.upper, two.upper);
      EXPECT_EQ(got.how, how);
    }
    // Two categories have one threshold between them, so the addresses of h and k serve as arrays
    // of length one.
    const double counts[] = {30, 20, 10, 40}, h = 0.1, k = -0.2;
    const interval_estimate given =
        confidence_interval(ordinal_table{counts, 2, 2}, &h, &k, options{}, 0.95, how);
    const interval_estimate two = confidence_interval(cells, h, k, options{}, 0.95, how);
    ASSERT_EQ(given.state, status::ok);
    EXPECT_EQ(given.lower, two.lower);
    EXPECT_EQ(given.upper, two.upper);
  }
}

struct shaped {
  std::vector<double> counts;
  int rows, cols;
};

// Tables for the invariants: dense, sparse, with empty cells and rows, on
// and near a monotone path, negative, uneven shapes, many counts.
const std::vector<shaped>& invariant_tables() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. The 4 x 3 table has an empty second row, and the cells of the large 3 x 3 table
  // add up to 100000.
  static const std::vector<shaped> tables = {
      {{20, 10, 5, 10, 30, 10, 5, 10, 20}, 3, 3},
      {{0, 5, 3, 4, 0, 6, 7, 2, 0}, 3, 3},
      {{10, 5, 0, 0, 3, 8, 2, 0, 0, 1, 9, 4, 0, 0, 2, 12}, 4, 4},
      {{10, 5, 0, 0, 8, 2, 0, 0, 9}, 3, 3},
      {{5, 3, 1, 0, 0, 0, 2, 6, 3, 1, 2, 7}, 4, 3},
      {{6, 4, 2, 1, 0, 2, 5, 6, 3, 1, 0, 1, 3, 6, 9}, 3, 5},
      {{1, 2, 5, 14, 2, 6, 9, 4, 8, 11, 3, 1, 15, 2, 1, 0}, 4, 4},
      {{2, 1, 0, 0, 0, 1, 3, 2, 0, 0, 0, 2, 5, 3, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 3}, 5, 5},
      {{17685, 10726, 2443, 13165, 19348, 9208, 3608, 11272, 12545}, 3, 3},
      {{40, 22, 9, 18, 35, 21, 0, 1, 2}, 3, 3},
  };
  return tables;
}

shaped transposed(const shaped& s) {
  shaped t{std::vector<double>(s.counts.size()), s.cols, s.rows};
  const auto rows = static_cast<std::size_t>(s.rows), cols = static_cast<std::size_t>(s.cols);
  // The new table has rows columns, hence the stride j * rows. In a 4 x 3 table, cell (2, 1) moves
  // from index 2 * 3 + 1 = 7 to index 1 * 4 + 2 = 6.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) t.counts[j * rows + i] = s.counts[i * cols + j];
  return t;
}

shaped rows_reversed(const shaped& s) {
  shaped t{std::vector<double>(s.counts.size()), s.rows, s.cols};
  const auto rows = static_cast<std::size_t>(s.rows), cols = static_cast<std::size_t>(s.cols);
  // Only whole rows change place: in a 4 x 3 table, row 0 moves to row 3, so index 0 goes to index
  // 9. Turning the order of one variable round changes the sign of the correlation.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) t.counts[(rows - 1 - i) * cols + j] = s.counts[i * cols + j];
  return t;
}

TEST(PolychoricInterval, ContainsTheEstimateAndWidensWithTheLevel) {
  // The intervals nest around the joint maximum of the likelihood, which
  // the narrowest one pins down; the two-step estimate lies within a
  // quarter of the 95% interval's width of it, inside every interval from
  // 90% up.
  for (const shaped& s : invariant_tables()) {
    SCOPED_TRACE(describe(s.counts, s.rows, s.cols));
    const polychoric_result e = polychoric({s.counts.data(), s.rows, s.cols});
    ASSERT_EQ(e.state, status::ok);
    const interval_estimate usual = profile_of(s.counts, s.rows, s.cols);
    ASSERT_EQ(usual.state, status::ok);
    // Both starting values lie outside [-1, 1] on the wrong side, so the first level passes the
    // nesting checks whatever its bounds. After that each interval must contain the one before it,
    // which is why the levels have to be listed in ascending order.
    double lower = 2.0, upper = -2.0;
    for (const double level : {1e-6, 0.5, 0.8, 0.9, 0.95, 0.99, 0.999}) {
      const interval_estimate i = profile_of(s.counts, s.rows, s.cols, level);
      ASSERT_EQ(i.state, status::ok) << level;
      if (level == 1e-6) {
        // At so small a level the interval is nearly a point, so its midpoint stands in for the
        // joint maximum.
        EXPECT_NEAR(0.5 * (i.lower + i.upper), e.r, 0.25 * (usual.upper - usual.lower));
      }
      if (level >= 0.9) {
        EXPECT_LE(i.lower, e.r);
        EXPECT_GE(i.upper, e.r);
      }
      EXPECT_LE(i.lower, lower);
      EXPECT_GE(i.upper, upper);
      EXPECT_GE(i.lower, -1.0);
      EXPECT_LE(i.upper, 1.0);
      lower = i.lower;
      upper = i.upper;
    }
  }
}

TEST(PolychoricInterval, TransposeKeepsItAndReversingTheRowsNegatesIt) {
  for (const shaped& s : invariant_tables()) {
    SCOPED_TRACE(describe(s.counts, s.rows, s.cols));
    const interval_estimate i = profile_of(s.counts, s.rows, s.cols);
    const shaped t = transposed(s), r = rows_reversed(s);
    const interval_estimate it = profile_of(t.counts, t.rows, t.cols);
    const interval_estimate ir = profile_of(r.counts, r.rows, r.cols);
    ASSERT_EQ(it.state, status::ok);
    ASSERT_EQ(ir.state, status::ok);
    EXPECT_NEAR(it.lower, i.lower, 1e-11);
    EXPECT_NEAR(it.upper, i.upper, 1e-11);
    // Negation also swaps the ends: an interval from 0.2 to 0.5 becomes one from -0.5 to -0.2, so
    // each lower bound is compared with the other's upper bound.
    EXPECT_NEAR(ir.lower, -i.upper, 1e-11);
    EXPECT_NEAR(ir.upper, -i.lower, 1e-11);
  }
  // Given thresholds: reversing the rows negates and reverses the row's.
  const double counts[] = {20, 10, 5, 10, 30, 10, 5, 10, 20};
  const double reversed[] = {5, 10, 20, 10, 30, 10, 20, 10, 5};
  // Negating -0.5, 0.4 gives 0.5, -0.4, which is out of order; turned round it is -0.4, 0.5,
  // ascending as the call requires. The columns are untouched, so b serves both calls.
  const double a[] = {-0.5, 0.4}, a_reversed[] = {-0.4, 0.5}, b[] = {-0.3, 0.6};
  const interval_estimate g = confidence_interval(ordinal_table{counts, 3, 3}, a, b, options{}, 0.95);
  const interval_estimate gr =
      confidence_interval(ordinal_table{reversed, 3, 3}, a_reversed, b, options{}, 0.95);
  ASSERT_EQ(g.state, status::ok);
  EXPECT_NEAR(gr.lower, -g.upper, 1e-11);
  EXPECT_NEAR(gr.upper, -g.lower, 1e-11);
}

TEST(PolychoricInterval, HeldAtTheTwoStepThresholdsItIsTheGivenThresholdInterval) {
  // The interval with the thresholds held at the table's quantiles (the
  // coverage study's alternative) and the one with those thresholds given
  // are the same set, found by two paths.
  for (const shaped& s : invariant_tables()) {
    const ordinal_table t{s.counts.data(), s.rows, s.cols};
    const polychoric_result e = polychoric(t);
    // The thresholds found by polychoric are handed back with the full table below, so its rows
    // and columns must match the table's. Tables where they differ, or that were solved as a
    // monotone path, are left out.
    const bool inner = e.rows == s.rows && e.cols == s.cols && e.how != method::monotone_path;
    if (!inner) continue;  // an empty row, or the end of (-1, 1)
    SCOPED_TRACE(describe(s.counts, s.rows, s.cols));
    const interval_estimate held =
        detail::polychoric_profile(t, options{}, 0.95, detail::profile_thresholds::two_step);
    const interval_estimate given =
        confidence_interval(t, e.row_thresholds, e.col_thresholds, options{}, 0.95);
    ASSERT_EQ(held.state, status::ok);
    ASSERT_EQ(given.state, status::ok);
    EXPECT_NEAR(held.lower, given.lower, 1e-12);
    EXPECT_NEAR(held.upper, given.upper, 1e-12);
    EXPECT_LE(held.lower, e.r);
    EXPECT_GE(held.upper, e.r);
  }
}

TEST(PolychoricInterval, RandomTablesAllGetAnInterval) {
  // Tables of 2 to 7 categories from 20 to a million counts drawn from a
  // latent normal of any correlation, a few with given thresholds: each
  // gets bounds in order inside [-1, 1] around its estimate.
  std::mt19937_64 generator(2027);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> normal;
  for (int rep = 0; rep < 300; ++rep) {
    // 6 * u lies in [0, 6) and is cut to 0 to 5, so the sizes run from 2 to 7.
    const auto rows = 2 + static_cast<std::size_t>(6 * u(generator));
    const auto cols = 2 + static_cast<std::size_t>(6 * u(generator));
    const double rho = 1.98 * u(generator) - 0.99;
    // The exponent is uniform, so small and large tables are drawn equally often on a log scale:
    // exp(3) is cut to 20 and exp(9) to 8103.
    const int n = static_cast<int>(std::exp(3.0 + 6.0 * u(generator)));
    std::vector<double> a(rows - 1), b(cols - 1);
    // Each threshold is drawn from its own slice of width 3 / rows, which keeps them in ascending
    // order without sorting. With three rows, the first lies between -1.5 and -0.5 and the second
    // between -0.5 and 0.5.
    for (std::size_t i = 0; i + 1 < rows; ++i)
      a[i] = -1.5 + 3.0 * (static_cast<double>(i) + u(generator)) / static_cast<double>(rows);
    for (std::size_t j = 0; j + 1 < cols; ++j)
      b[j] = -1.5 + 3.0 * (static_cast<double>(j) + u(generator)) / static_cast<double>(cols);
    std::vector<double> counts(rows * cols, 0.0);
    for (int k = 0; k < n; ++k) {
      // The weights rho and sqrt(1 - rho * rho) give y unit variance and correlation rho with x,
      // so the thresholds mean the same on both axes.
      const double x = normal(generator), y = rho * x + std::sqrt(1 - rho * rho) * normal(generator);
      std::size_t i = 0, j = 0;
      while (i + 1 < rows && x > a[i]) ++i;
      while (j + 1 < cols && y > b[j]) ++j;
      // The loops above stop at the first threshold that is not below the value, or at the last
      // category, which has no upper limit. With thresholds -1 and 0.2, x = 0.7 passes both and
      // lands in row 2.
      counts[i * cols + j] += 1;
    }
    // Every fifth table, 60 of the 300, is estimated with the very thresholds that sorted its
    // draws into cells.
    const bool given = rep % 5 == 0;
    const ordinal_table t{counts.data(), static_cast<int>(rows), static_cast<int>(cols)};
    const polychoric_result e = given ? polychoric(t, a.data(), b.data()) : polychoric(t);
    const interval_estimate i = given ? confidence_interval(t, a.data(), b.data(), options{}, 0.95)
                                      : confidence_interval(t, options{}, 0.95);
    SCOPED_TRACE(describe(counts, t.rows, t.cols) + (given ? " given" : ""));
    // No estimate (an empty row, say): the interval has the same state.
    if (e.state != status::ok) {
      EXPECT_EQ(i.state, e.state);
      // There is no usable estimate to compare the bounds with, and a comparison with NaN would
      // fail.
      continue;
    }
    ASSERT_EQ(i.state, status::ok);
    EXPECT_LE(i.lower, e.r);
    EXPECT_GE(i.upper, e.r);
    EXPECT_GE(i.lower, -1.0);
    EXPECT_LE(i.upper, 1.0);
  }
}

TEST(PolychoricInterval, WaldIsFishersZAroundTheEstimate) {
  const double counts[] = {20, 10, 5, 10, 30, 10, 5, 10, 20};
  const ordinal_table t{counts, 3, 3};
  const polychoric_result e = polychoric(t);
  const interval_estimate w = confidence_interval(t, options{}, 0.9, interval_method::wald);
  ASSERT_EQ(w.state, status::ok);
  EXPECT_EQ(w.how, interval_method::wald);
  // z = Phi^-1(0.95).
  const double z = 1.6448536269514722, half = z * e.se / (1.0 - e.r * e.r);
  // Dividing se by 1 - r * r turns it into the standard error of atanh(r), and tanh brings the
  // bounds back inside (-1, 1). For r = 0.5 and se = 0.1 the half width is 0.219 around 0.549,
  // which gives about 0.319 and 0.646. A 0.9 level leaves 5% on each side, hence the 0.95
  // quantile.
  EXPECT_NEAR(w.lower, std::tanh(std::atanh(e.r) - half), 1e-15);
  EXPECT_NEAR(w.upper, std::tanh(std::atanh(e.r) + half), 1e-15);
  // With given thresholds, around that estimate with its se.
  const double a[] = {-0.5, 0.4}, b[] = {-0.3, 0.6};
  const polychoric_result eg = polychoric(t, a, b);
  const interval_estimate wg = confidence_interval(t, a, b, options{}, 0.9, interval_method::wald);
  const double half_given = z * eg.se / (1.0 - eg.r * eg.r);
  EXPECT_NEAR(wg.lower, std::tanh(std::atanh(eg.r) - half_given), 1e-15);
  EXPECT_NEAR(wg.upper, std::tanh(std::atanh(eg.r) + half_given), 1e-15);
}

TEST(PolychoricInterval, StatesInsteadOfBounds) {
  const double nan = std::nan("");
  const double good[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const double negative[] = {1, 2, 3, 4, -5, 6, 7, 8, 9};
  const double not_finite[] = {1, 2, 3, 4, nan, 6, 7, 8, 9};
  // Only the middle row has counts, so after the empty rows are dropped there is a single category
  // left and no correlation to estimate.
  const double one_row[] = {0, 0, 0, 4, 5, 6, 0, 0, 0};
  options refused;
  refused.zero_cell_value = 0.5;  // without zero_cells replace
  options classic;
  classic.algorithm = algorithm::classic;
  // Each row spoils one thing and keeps the rest valid, so the expected state has one cause. The 3
  // x 33 case points at only nine values, so it must be refused by its sizes before the counts are
  // read.
  const struct {
    ordinal_table t;
    options o;
    double level;
    status expected;
  } cases[] = {
      {{good, 3, 3}, {}, 1.0, status::bad_options},  // the level outside (0, 1)
      {{good, 3, 3}, {}, 0.0, status::bad_options},
      {{good, 3, 3}, {}, nan, status::bad_options},
      {{good, 3, 3}, refused, 0.95, status::bad_options},
      {{good, 3, 3}, classic, 0.95, status::bad_options},  // the classic algorithm is 2 x 2 only
      {{nullptr, 3, 3}, {}, 0.95, status::bad_table},
      {{good, 1, 9}, {}, 0.95, status::bad_table},
      {{good, 3, 33}, {}, 0.95, status::bad_table},
      {{negative, 3, 3}, {}, 0.95, status::bad_table},
      {{one_row, 3, 3}, {}, 0.95, status::bad_table},
      {{not_finite, 3, 3}, {}, 0.95, status::invalid_operation},
  };
  for (const auto& c : cases) {
    for (const interval_method how : all_interval_methods) {
      SCOPED_TRACE(std::string(to_string(how)) + " expecting " + to_string(c.expected));
      const interval_estimate i = confidence_interval(c.t, c.o, c.level, how);
      EXPECT_EQ(i.state, c.expected);
      // how repeats the requested method even when there are no bounds, so a caller can report
      // which one was asked for.
      EXPECT_EQ(i.how, how);
      EXPECT_TRUE(std::isnan(i.lower) && std::isnan(i.upper));
    }
  }
  // Given thresholds: missing, not finite, or out of order.
  const double a[] = {-0.5, 0.4}, b[] = {-0.3, 0.6}, unordered[] = {0.4, -0.5}, inf[] = {0.0, HUGE_VAL};
  // The table is a good one, so each state below comes from the thresholds, the options or the
  // level. HUGE_VAL is infinity here: in order after 0.0, but not finite.
  const ordinal_table t{good, 3, 3};
  for (const interval_method how : all_interval_methods) {
    EXPECT_EQ(confidence_interval(t, nullptr, b, options{}, 0.95, how).state, status::invalid_operation);
    EXPECT_EQ(confidence_interval(t, a, nullptr, options{}, 0.95, how).state, status::invalid_operation);
    EXPECT_EQ(confidence_interval(t, unordered, b, options{}, 0.95, how).state, status::invalid_operation);
    EXPECT_EQ(confidence_interval(t, a, inf, options{}, 0.95, how).state, status::invalid_operation);
    // With valid thresholds, the options and the level are still checked, as in the form without
    // thresholds.
    EXPECT_EQ(confidence_interval(t, a, b, refused, 0.95, how).state, status::bad_options);
    EXPECT_EQ(confidence_interval(t, a, b, options{}, 2.0, how).state, status::bad_options);
  }
}

TEST(PolychoricInterval, KeepsTheCallersFloatingPointEnvironment) {
  const double counts[] = {20, 10, 5, 10, 30, 10, 5, 10, 20};
  const ordinal_table t{counts, 3, 3};
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_UPWARD);
  // Raised after the clearing above, so that it is the only flag set. The call must neither clear
  // this flag of the caller's nor add another to it.
  std::feraiseexcept(FE_INEXACT);
  const interval_estimate up = confidence_interval(t, options{}, 0.95);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  // Rounding to nearest is restored for the second run and for whatever test follows in the same
  // process.
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  const interval_estimate near = confidence_interval(t, options{}, 0.95);
  // The calculation rounds, so it would normally leave the inexact flag behind; the caller must
  // not see even that one.
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  // The bounds must be the same doubles in both runs, so the caller's rounding mode may not reach
  // the calculation.
  EXPECT_EQ(up.lower, near.lower);
  EXPECT_EQ(up.upper, near.upper);
}

}  // namespace
}  // namespace tetrachoric
