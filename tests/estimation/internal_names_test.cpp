// The internal names of the estimator and of the normal functions live in
// tetrachoric::detail: a file may include them beside every public header,
// and bring the public namespace in whole, without a clash.
#include <gtest/gtest.h>

#include "estimation/arithmetic_fault.h"
#include "estimation/bivariate_normal.h"
#include "estimation/cell_probabilities.h"
#include "estimation/corrected_table.h"
#include "estimation/exact_errors.h"
#include "estimation/exact_estimate.h"
#include "estimation/fault_lines.h"
#include "estimation/floating_point_check.h"
#include "estimation/floating_point_environment.h"
#include "estimation/given_thresholds.h"
#include "estimation/standard_errors.h"
#include "estimation/tetra.h"
#include "estimation/tetrachoric_root.h"
#include "estimation/widened_constants.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"
#include "tetrachoric/matrix.hpp"
#include "tetrachoric/tetrachoric.hpp"

using namespace tetrachoric;

namespace {

TEST(InternalNames, BesideThePublicOnes) {
  // The public option and the internal pair of a table's thresholds.
  const thresholds mode = thresholds::pairwise;
  EXPECT_EQ(mode, thresholds::pairwise);
  const detail::table_thresholds x = detail::exact_thresholds(30, 20, 10, 40, 100);
  EXPECT_EQ(x.row, 0.0);                            // 50 of 100
  EXPECT_NEAR(x.col, -0.25334710313579980, 1e-16);  // Phi^-1(0.4), mpmath
}

}  // namespace
