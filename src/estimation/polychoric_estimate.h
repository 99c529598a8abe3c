// The polychoric estimate of a table whose shape and thresholds are
// settled: the maximum of the likelihood in rho and its standard errors.
#pragma once

#include "estimation/polychoric_model.h"
#include "tetrachoric/polychoric.hpp"

namespace tetrachoric::inline v2::detail {

// A table ready to estimate: counts (empty cells already replaced where
// the options say so) on the grid g, rows g.rows by g.cols, row by row.
struct grid_table {
  const polychoric_grid& g;
  const double* counts;
  double total;
  bool given;  // thresholds given by the caller (se with thresholds known)
  bool fit = true;  // false: g2 and fit_p_value stay NaN, their logarithms unspent
};

// Fills r, se, se_known_thresholds, se_at_zero, p_value, g2, fit_p_value,
// how, iterations and state of `res` (fit_df already set).  The
// environment is the estimator's own.
void estimate_on_grid(const grid_table& t, polychoric_result& res) noexcept;

// polychoric(t, o) when row_thresholds and col_thresholds are both null,
// polychoric(t, row_thresholds, col_thresholds, o) otherwise, bit for bit;
// with `fit` false g2 and fit_p_value are left NaN, which spares a
// matrix's pairs their logarithms when no one asked for them.
polychoric_result polychoric(const ordinal_table& t, const double* row_thresholds,
                             const double* col_thresholds, const options& o, bool fit) noexcept;

// +1 when every positive count lies on one increasing path (no two in
// cells (i, j), (i', j') with i < i' and j > j'), -1 for a decreasing one,
// 0 otherwise.
int monotone_direction(const double* counts, int rows, int cols) noexcept;

}  // namespace tetrachoric::inline v2::detail
