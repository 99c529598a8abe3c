// The matrix's share of the library's rules: the names of its enumerators
// and its verdict on options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tetrachoric/matrix.hpp>

#include "support/enum_names.h"

namespace tetrachoric::inline v2 {
namespace {

TEST(MatrixNames, EveryEnumeratorRoundTripsUnderANameOfItsOwn) {
  testing_support::expect_names_of(all_thresholds);
  testing_support::expect_names_of(all_smoothings);
  testing_support::expect_names_of(all_stages);
  EXPECT_STREQ(to_string(stage::estimating), "estimating");
  EXPECT_STREQ(to_string(thresholds::global), "global");
}

// Three items: pairs (0, 1), (0, 2), (1, 2), one of them an empty row.
pair_counts three_items() {
  // Cells follow the pair order, and each total holds an item's responses and its 1s. Item 0 has
  // 100 and 50, which agrees with the second row of its first table, 10 + 40.
  pair_counts counts(3);
  counts.cells = {{30, 20, 10, 40}, {12, 7, 3, 25}, {0, 0, 10, 20}};
  counts.totals = {{100, 50}, {47, 28}, {30, 20}};
  return counts;
}

TEST(MatrixOptions, ClassicWithGlobalThresholdsIsRefusedForEveryPair) {
  matrix_options o;
  o.algorithm = algorithm::classic;
  EXPECT_EQ(check(o), status::ok);
  o.thresholds = thresholds::global;
  EXPECT_EQ(check(o), status::bad_options);
  EXPECT_NE(std::string(check_message(o)).find("classic"), std::string::npos);
  // Smoothing needs every pair estimated, so with all of them refused it must report
  // `not_possible`.
  o.smooth = true;
  // Bad options do not throw here: the verdict is stored in each pair's state and the numbers are
  // NaN.
  const matrix_result m = estimate_matrix(three_items(), o);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(m.state[p], status::bad_options);
    EXPECT_TRUE(std::isnan(m.r[p]) && std::isnan(m.se[p]) && std::isnan(m.p_value[p]));
  }
  EXPECT_EQ(m.smoothing, smoothing::not_possible);
  // The same global thresholds pass with `exact`, so it is the combination that is refused.
  o.algorithm = algorithm::exact;
  EXPECT_EQ(check(o), status::ok);
  EXPECT_EQ(estimate_matrix(three_items(), o).state[0], status::ok);
}

TEST(MatrixOptions, TheEstimatorsVerdictHoldsForTheMatrix) {
  matrix_options o;
  o.zero_cell_value = 0.25;  // without replace
  EXPECT_EQ(check(o), status::bad_options);
  // The cast selects the estimator's own check, whose message must come through with the same
  // text.
  EXPECT_STREQ(check_message(o), check_message(static_cast<const options&>(o)));
  const matrix_result m = estimate_matrix(three_items(), o);
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(m.state[p], status::bad_options);
  // The value 0.25 becomes legal once `replace` is there to use it.
  o.zero_cells = zero_cells::replace;
  EXPECT_EQ(check(o), status::ok);
  const matrix_result replaced = estimate_matrix(three_items(), o);
  EXPECT_EQ(replaced.state[0], status::ok);
  // Pair (1, 2) has a = b = 0, and `replace` does not rescue a table with a whole row empty.
  EXPECT_EQ(replaced.state[2], status::bad_table);  // an empty row stays one
  EXPECT_TRUE(std::isnan(replaced.r[2]) && std::isnan(replaced.se_at_zero[2]));
}

}  // namespace
}  // namespace tetrachoric
