// The estimator's rules that every face shares: the names of the
// enumerators, the one check of the options, and what "no estimate" is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/enum_names.h"
#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2 {
namespace {

// Pins down what a caller gets when options are refused or a table has no estimate. Option sets
// from one case list go through check, check_message and the single, batch and given-threshold
// forms of estimate, and their verdicts have to agree. Unusable tables go through each algorithm
// and must come back with a state and NaN numbers. The tests share only the two constants and the
// case list, so they can run in any order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Names, EveryEnumeratorRoundTripsUnderANameOfItsOwn) {
  testing_support::expect_names_of(all_states);
  testing_support::expect_names_of(all_methods);
  testing_support::expect_names_of(all_algorithms);
  testing_support::expect_names_of(all_zero_cells);
}

// Literal strings are compared because a round trip through to_string and from_string would still
// succeed after a rename, while the text that users see would have changed.
TEST(Names, AreTheOnesTheFacesShow) {
  // The names the command's output, the man page and the Python package
  // document.
  EXPECT_STREQ(to_string(status::bad_options), "bad_options");
  EXPECT_EQ(static_cast<int>(status::bad_options), 7);  // appended: the older codes stay
  EXPECT_STREQ(to_string(status::sqrt_of_negative), "sqrt_of_negative");
  EXPECT_STREQ(to_string(method::maximum_likelihood), "maximum_likelihood");
  EXPECT_STREQ(to_string(algorithm::exact), "exact");
  EXPECT_STREQ(to_string(zero_cells::keep_margins), "keep_margins");
  // Usable at compile time.
  static_assert(to_string(status::ok)[0] == 'o');
  // The lambda is evaluated by the compiler, so from_string has to stay constexpr. m starts as
  // series, so newton can only come from from_string writing through its second argument.
  static_assert([] {
    method m = method::series;
    return from_string("newton", m) && m == method::newton;
  }());
}

TEST(NoEstimate, IsNaNInADefaultResult) {
  const result none;
  EXPECT_NE(none.state, status::ok);
  EXPECT_TRUE(std::isnan(none.r) && std::isnan(none.se) && std::isnan(none.se_at_zero) &&
              std::isnan(none.p_value));
  // The threshold starts at 0, not NaN, so its value cannot tell whether there is an estimate;
  // state has to be read for that.
  EXPECT_EQ(none.threshold_row, 0.0);
  EXPECT_EQ(method_code(none), 0);
  EXPECT_TRUE(std::isnan(confidence_interval(none).lower));
}

struct options_case {
  const char* what;
  options o;
  bool refused;
};

std::vector<options_case> option_cases() {
  auto with = [](zero_cells z, std::optional<double> value,
                 algorithm a = algorithm::exact) {
    options o;
    o.algorithm = a;
    o.zero_cells = z;
    // An empty optional means that no value was given, which differs from giving 0.5: replace with
    // nullopt is accepted, while keep_margins with 0.5 is refused.
    o.zero_cell_value = value;
    return o;
  };
  return {
      {"the defaults", options{}, false},
      {"replace with the default value", with(zero_cells::replace, std::nullopt), false},
      {"replace with 0.25", with(zero_cells::replace, 0.25), false},
      {"replace with a tiny value", with(zero_cells::replace, 5e-324), false},
      {"classic, replace and a value (classic ignores the convention)",
       with(zero_cells::replace, 0.1, algorithm::classic), false},
      {"a value without replace", with(zero_cells::keep_margins, 3.0), true},
      {"the default value given without replace", with(zero_cells::keep_margins, 0.5), true},
      {"a value without replace, classic", with(zero_cells::keep_margins, 0.5, algorithm::classic),
       true},
      {"replace with 0", with(zero_cells::replace, 0.0), true},
      {"replace with -0", with(zero_cells::replace, -0.0), true},
      {"replace with a negative value", with(zero_cells::replace, -0.5), true},
      {"replace with infinity", with(zero_cells::replace, kInf), true},
      {"replace with NaN", with(zero_cells::replace, kNaN), true},
  };
}

// Some of these tables fail by themselves: one has a negative cell, one a NaN and one an empty
// first row. With refused options they must still give bad_options, so the options' verdict takes
// precedence over the table's.
TEST(Options, OneVerdictAndEveryTableOfRefusedOptionsIsBadOptions) {
  const std::vector<table> tables{{30, 20, 10, 40}, {0, 10, 10, 20}, {-1, 2, 3, 4},
                                  {kNaN, 1, 1, 1},  {0, 0, 3, 4},   {10, 20, 30, 60}};
  for (const options_case& c : option_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c.o), c.refused ? status::bad_options : status::ok);
    // The message is empty exactly when the options are accepted, so a face may use either
    // function as the test.
    EXPECT_EQ(std::string(check_message(c.o)).empty(), !c.refused) << check_message(c.o);
    std::vector<result> many(tables.size());
    estimate(tables.data(), many.data(), tables.size(), c.o);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const result one = estimate(tables[i], c.o);
      if (c.refused) {
        EXPECT_EQ(one.state, status::bad_options);
        EXPECT_EQ(many[i].state, status::bad_options);
        EXPECT_TRUE(std::isnan(one.r) && std::isnan(one.se) && std::isnan(one.p_value));
        EXPECT_EQ(estimate(tables[i], 0.1, -0.2, c.o).state, status::bad_options);
      } else {
        // Accepted options do not promise an estimate, since a bad table keeps its own state; the
        // batch form has to report that same state for the same index.
        EXPECT_NE(one.state, status::bad_options);
        EXPECT_EQ(many[i].state, one.state);
      }
    }
  }
}

TEST(Options, TheMessageNamesTheOptions) {
  options o;
  o.zero_cell_value = 3.0;
  EXPECT_STREQ(check_message(o), "zero_cell_value applies only with zero_cells replace");
  o.zero_cells = zero_cells::replace;
  // The convention is now replace, so the first rule holds and the value itself is what gets
  // refused.
  o.zero_cell_value = kNaN;
  EXPECT_STREQ(check_message(o), "zero_cell_value must be positive and finite");
}

TEST(Options, GivenThresholdsRefuseTheClassicAlgorithm) {
  // The classic algorithm computes each table's thresholds: it cannot
  // hold given ones fixed.
  const options classic{algorithm::classic};
  // The options are valid by themselves; the refusal on the next line comes from combining them
  // with given thresholds.
  EXPECT_EQ(check(classic), status::ok);
  EXPECT_EQ(estimate({30, 20, 10, 40}, 0.1, -0.2, classic).state, status::bad_options);
  EXPECT_EQ(estimate({30, 20, 10, 40}, 0.1, -0.2).state, status::ok);
}

// A table that cannot be estimated has its state, never a number, under
// every algorithm: the faces pass these states on.
TEST(NoEstimate, EveryTableThatCannotBeEstimatedHasItsStateAndNaN) {
  struct bad {
    table t;
    status exact, classic;
  };
  // A finite negative cell or an empty row is bad_table, while a NaN or an infinity of either sign
  // is invalid_operation: -kInf counts as not finite before it counts as negative.
  const bad cases[] = {
      {{-1, 2, 3, 4}, status::bad_table, status::bad_table},
      {{1, 2, -0.5, 4}, status::bad_table, status::bad_table},
      {{kNaN, 2, 3, 4}, status::invalid_operation, status::invalid_operation},
      {{1, 2, 3, kInf}, status::invalid_operation, status::invalid_operation},
      {{1, -kInf, 3, 4}, status::invalid_operation, status::invalid_operation},
      {{0, 0, 3, 4}, status::bad_table, status::bad_table},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(std::to_string(c.t.a) + " " + std::to_string(c.t.b) + " " +
                 std::to_string(c.t.c) + " " + std::to_string(c.t.d));
    for (const algorithm a : all_algorithms) {
      const result got = estimate(c.t, options{a});
      EXPECT_EQ(got.state, a == algorithm::exact ? c.exact : c.classic) << to_string(got.state);
      EXPECT_TRUE(std::isnan(got.r) && std::isnan(got.se) && std::isnan(got.se_at_zero) &&
                  std::isnan(got.p_value));
    }
  }
}

}  // namespace
}  // namespace tetrachoric
