// The profile-likelihood interval: against the 40-digit bounds of
// tests/reference/interval_reference.txt, its invariants, the tables with
// an empty cell, the Wald method through the same call, the states, the
// names of the methods and the caller's floating-point environment.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/reference_data.h"
#include "tetrachoric/interval.hpp"

namespace tetrachoric::inline v2 {
namespace {

constexpr double kTolerance = 1e-9;

struct reference {
  bool given;
  double level;
  table t;
  double h, k, lower, upper;
};

// The lines of interval_reference.txt (its generator's docstring gives the
// fields).
std::vector<reference> read_references() {
  std::vector<reference> all;
  for (const auto& row : testing_support::reference_rows("interval_reference.txt")) {
    if (row.size() != 10) throw std::runtime_error("interval_reference.txt: a line of the wrong length");
    reference x{};
    x.given = row[0] == "given";
    x.level = std::stod(row[1]);
    x.t = {std::stod(row[2]), std::stod(row[3]), std::stod(row[4]), std::stod(row[5])};
    if (x.given) {
      x.h = std::stod(row[6]);
      x.k = std::stod(row[7]);
    }
    x.lower = std::strtod(row[8].c_str(), nullptr);
    x.upper = std::strtod(row[9].c_str(), nullptr);
    all.push_back(x);
  }
  return all;
}

interval_estimate profile_of(const table& t, double level = 0.95) {
  return confidence_interval(t, options{}, level);
}

std::string describe(const table& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%.17g, %.17g, %.17g, %.17g", t.a, t.b, t.c, t.d);
  return text;
}

TEST(ProfileInterval, MatchesTheReferenceBounds) {
  const std::vector<reference> all = read_references();
  ASSERT_GE(all.size(), 25u);
  for (const reference& x : all) {
    SCOPED_TRACE(describe(x.t) + (x.given ? " given" : "") + " at " + std::to_string(x.level));
    const interval_estimate got = x.given ? confidence_interval(x.t, x.h, x.k, options{}, x.level)
                                          : confidence_interval(x.t, options{}, x.level);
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

TEST(ProfileInterval, TheIssuesTables) {
  // 30 20 10 40 at 95%: the reference's first line, by name.
  const interval_estimate i = profile_of({30, 20, 10, 40});
  ASSERT_EQ(i.state, status::ok);
  EXPECT_NEAR(i.lower, 0.3462514140052397029865575976401938942039, kTolerance);
  EXPECT_NEAR(i.upper, 0.793650112609990636766674367595702731266, kTolerance);
  // An empty a beside a strong association: fitted best at -1, which the
  // interval reaches; the Wald interval of the corrected table does not.
  const interval_estimate empty = profile_of({0, 20, 20, 60});
  ASSERT_EQ(empty.state, status::ok);
  EXPECT_EQ(empty.lower, -1.0);
  EXPECT_LT(empty.upper, 0.0);
  EXPECT_GT(confidence_interval({0, 20, 20, 60}, options{}, 0.95, interval_method::wald).lower,
            -0.9);
  // The same empty cell in b: the other end.
  EXPECT_EQ(profile_of({20, 0, 20, 60}).upper, 1.0);
}

// Tables for the invariants: dense, sparse, one or two empty cells,
// fractional counts, a large total.
const table kTables[] = {{30, 20, 10, 40},  {5, 0, 3, 4},     {0, 20, 20, 60}, {10, 0, 0, 10},
                         {1, 2, 3, 4},      {12, 3, 4, 1},    {2733, 8818, 172, 0},
                         {0.5, 7, 3, 9.25}, {100, 1, 1, 100}, {40, 10, 10, 40},
                         {3, 9, 27, 81},    {7, 13, 2, 28}};

TEST(ProfileInterval, ContainsTheEstimateOfTheObservedTable) {
  for (const table& t : kTables) {
    SCOPED_TRACE(describe(t));
    const interval_estimate i = profile_of(t);
    ASSERT_EQ(i.state, status::ok);
    const bool empty = t.a == 0 || t.b == 0 || t.c == 0 || t.d == 0;
    // With an empty cell the observed table is fitted best at an end.
    const double best = !empty                   ? estimate(t).r
                        : t.a == 0 || t.d == 0 ? -1.0
                                               : 1.0;
    EXPECT_LE(i.lower, best);
    EXPECT_GE(i.upper, best);
    EXPECT_GE(i.lower, -1.0);
    EXPECT_LE(i.upper, 1.0);
  }
}

TEST(ProfileInterval, WidensWithTheLevel) {
  for (const table& t : kTables) {
    SCOPED_TRACE(describe(t));
    double lower = 2.0, upper = -2.0;
    for (const double level : {0.5, 0.8, 0.9, 0.95, 0.99, 0.999}) {
      const interval_estimate i = profile_of(t, level);
      ASSERT_EQ(i.state, status::ok);
      EXPECT_LE(i.lower, lower);
      EXPECT_GE(i.upper, upper);
      lower = i.lower;
      upper = i.upper;
    }
  }
}

TEST(ProfileInterval, TransposeKeepsItAndSwappingRowsNegatesIt) {
  for (const table& t : kTables) {
    SCOPED_TRACE(describe(t));
    const interval_estimate i = profile_of(t);
    const interval_estimate transposed = profile_of({t.a, t.c, t.b, t.d});
    const interval_estimate swapped = profile_of({t.c, t.d, t.a, t.b});
    ASSERT_EQ(transposed.state, status::ok);
    ASSERT_EQ(swapped.state, status::ok);
    EXPECT_NEAR(transposed.lower, i.lower, 1e-12);
    EXPECT_NEAR(transposed.upper, i.upper, 1e-12);
    EXPECT_NEAR(swapped.lower, -i.upper, 1e-12);
    EXPECT_NEAR(swapped.upper, -i.lower, 1e-12);
  }
  // With given thresholds too, a swap of the rows negating the row's.
  const interval_estimate g = confidence_interval({30, 20, 10, 40}, 0.1, -0.2, options{}, 0.95);
  const interval_estimate gt = confidence_interval({30, 10, 20, 40}, -0.2, 0.1, options{}, 0.95);
  const interval_estimate gs = confidence_interval({10, 40, 30, 20}, -0.1, -0.2, options{}, 0.95);
  EXPECT_NEAR(gt.lower, g.lower, 1e-12);
  EXPECT_NEAR(gt.upper, g.upper, 1e-12);
  EXPECT_NEAR(gs.lower, -g.upper, 1e-12);
  EXPECT_NEAR(gs.upper, -g.lower, 1e-12);
}

TEST(ProfileInterval, SimulatedSparseTablesReachTheEndTheDataAllow) {
  // Tables of 50 from rho 0.9 with thresholds 0 and 1.5, where b is often
  // empty: then the interval ends at +1; otherwise it holds the estimate.
  std::mt19937_64 generator(2026);
  std::normal_distribution<double> normal;
  int reached = 0;
  for (int rep = 0; rep < 40; ++rep) {
    table t{0, 0, 0, 0};
    for (int i = 0; i < 50; ++i) {
      const double x = normal(generator);
      const double y = 0.9 * x + std::sqrt(1 - 0.81) * normal(generator);
      const bool row = x < 0.0, col = y < 1.5;
      (row ? (col ? t.a : t.b) : (col ? t.c : t.d)) += 1;
    }
    const interval_estimate i = profile_of(t);
    if (t.a == 0 || t.b + t.d == 0) continue;  // not the case looked at (or a bad table)
    SCOPED_TRACE(describe(t));
    ASSERT_EQ(i.state, status::ok);
    if (t.b == 0 || t.c == 0) {
      EXPECT_EQ(i.upper, 1.0);
      ++reached;
    } else if (t.d != 0) {
      EXPECT_LT(i.upper, 1.0);
    }
  }
  EXPECT_GT(reached, 5);
}

TEST(ProfileInterval, HardTablesGetTheirInterval) {
  // Tables whose search once failed: two small cells beside two large ones
  // (the second small cell from the margins lost its digits), and given
  // thresholds whose maximum is at an end, or inside next to an end
  // where the density has all but vanished.
  const table fitted[] = {{2, 9, 33, 1028116}, {7535915, 2, 1, 11}, {5, 7482467, 2, 1},
                          {24, 16, 6579144, 8}, {3183821, 26, 8, 56}};
  for (const table& t : fitted) {
    SCOPED_TRACE(describe(t));
    const interval_estimate i = profile_of(t);
    ASSERT_EQ(i.state, status::ok);
    const double r = estimate(t).r;
    EXPECT_LT(i.lower, r);
    EXPECT_GT(i.upper, r);
  }
  const struct {
    table t;
    double h, k;
  } given[] = {{{422, 0, 0, 469}, 0.196152, -0.635443}, {{0, 9, 7, 0}, 0.561145, 1.02875},
               {{0, 6, 7, 3}, -1.60753, 1.12572},     {{275, 390, 246, 637}, 1.89193, 1.69517},
               {{323, 132, 164, 3098196}, 0.664072, -0.186465}};
  for (const auto& g : given) {
    SCOPED_TRACE(describe(g.t));
    const interval_estimate i = confidence_interval(g.t, g.h, g.k, options{}, 0.95);
    ASSERT_EQ(i.state, status::ok);
    EXPECT_LE(i.lower, i.upper);
    EXPECT_GE(i.lower, -1.0);
    EXPECT_LE(i.upper, 1.0);
  }
  // An empty diagonal with given thresholds is fitted best at its end.
  EXPECT_EQ(confidence_interval({422, 0, 0, 469}, 0.196152, -0.635443, options{}, 0.95).upper, 1.0);
  EXPECT_EQ(confidence_interval({0, 9, 7, 0}, 0.561145, 1.02875, options{}, 0.95).lower, -1.0);
}

TEST(ProfileInterval, RandomWholeTablesAllGetAnInterval) {
  // Counts from 0 to millions, a fifth of the cells empty, every seventh
  // table with given thresholds: each with an empty row or column is a
  // bad_table, every other one gets bounds in order inside [-1, 1].
  std::mt19937_64 generator(99);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 3000; ++i) {
    table t{};
    for (double* x : {&t.a, &t.b, &t.c, &t.d})
      *x = u(generator) < 0.2 ? 0.0 : std::floor(std::exp(16.0 * u(generator)));
    const bool given = i % 7 == 0;
    const double h = 4 * u(generator) - 2, k = 4 * u(generator) - 2;
    const interval_estimate got = given ? confidence_interval(t, h, k, options{}, 0.95)
                                        : confidence_interval(t, options{}, 0.95);
    const bool bad = t.a + t.b == 0 || t.c + t.d == 0 || t.a + t.c == 0 || t.b + t.d == 0;
    SCOPED_TRACE(describe(t) + (given ? " given" : ""));
    ASSERT_EQ(got.state, bad ? status::bad_table : status::ok);
    if (!bad) {
      ASSERT_LE(got.lower, got.upper);
      ASSERT_GE(got.lower, -1.0);
      ASSERT_LE(got.upper, 1.0);
    }
  }
}

TEST(ProfileInterval, WaldThroughTheSameCall) {
  const table t{30, 20, 10, 40};
  const interval_estimate w = confidence_interval(t, options{}, 0.9, interval_method::wald);
  const interval direct = confidence_interval(estimate(t), 0.9);
  ASSERT_EQ(w.state, status::ok);
  EXPECT_EQ(w.how, interval_method::wald);
  EXPECT_EQ(w.lower, direct.lower);
  EXPECT_EQ(w.upper, direct.upper);
  const interval_estimate wg = confidence_interval(t, 0.1, -0.2, options{}, 0.9, interval_method::wald);
  const interval given = confidence_interval(estimate(t, 0.1, -0.2), 0.9);
  EXPECT_EQ(wg.lower, given.lower);
  EXPECT_EQ(wg.upper, given.upper);
}

TEST(ProfileInterval, StatesInsteadOfBounds) {
  const double nan = std::nan("");
  struct bad_case {
    table t;
    double level;
    status expected;
  } cases[] = {
      {{0, 0, 10, 10}, 0.95, status::bad_table},       // an empty row
      {{-1, 2, 3, 4}, 0.95, status::bad_table},        // a negative cell
      {{nan, 2, 3, 4}, 0.95, status::invalid_operation},
      {{1, 2, 3, 4}, 1.0, status::bad_options},        // the level outside (0, 1)
      {{1, 2, 3, 4}, 0.0, status::bad_options},
      {{1, 2, 3, 4}, nan, status::bad_options},
      {{1e308, 1e308, 1, 1}, 0.95, status::overflow},  // the total
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(describe(c.t) + " at " + std::to_string(c.level));
    for (const interval_method how : all_interval_methods) {
      if (how == interval_method::wald && c.expected == status::overflow) continue;
      const interval_estimate i = confidence_interval(c.t, options{}, c.level, how);
      EXPECT_EQ(i.state, c.expected) << to_string(how);
      EXPECT_TRUE(std::isnan(i.lower) && std::isnan(i.upper));
    }
  }
  EXPECT_EQ(confidence_interval({1, 2, 3, 4}, nan, 0.0, options{}, 0.95).state,
            status::invalid_operation);
  // Options that check() refuses, for both methods and both forms.
  options refused;
  refused.zero_cell_value = 0.5;  // without zero_cells replace
  for (const interval_method how : all_interval_methods) {
    EXPECT_EQ(confidence_interval({1, 2, 3, 4}, refused, 0.95, how).state, status::bad_options);
    EXPECT_EQ(confidence_interval({1, 2, 3, 4}, 0.1, 0.2, refused, 0.95, how).state,
              status::bad_options);
  }
}

TEST(ProfileInterval, MethodNamesRoundTrip) {
  for (const interval_method m : all_interval_methods) {
    interval_method back = m == interval_method::profile ? interval_method::wald
                                                         : interval_method::profile;
    ASSERT_TRUE(from_string(to_string(m), back));
    EXPECT_EQ(back, m);
  }
  interval_method kept = interval_method::wald;
  EXPECT_FALSE(from_string("Profile", kept));
  EXPECT_FALSE(from_string("", kept));
  EXPECT_EQ(kept, interval_method::wald);
  EXPECT_STREQ(to_string(interval_method::profile), "profile");
}

TEST(ProfileInterval, KeepsTheCallersFloatingPointEnvironment) {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_UPWARD);
  std::feraiseexcept(FE_INEXACT);
  const interval_estimate up = profile_of({30, 20, 10, 40});
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  const interval_estimate near = profile_of({30, 20, 10, 40});
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  EXPECT_EQ(up.lower, near.lower);
  EXPECT_EQ(up.upper, near.upper);
}

}  // namespace
}  // namespace tetrachoric
