// SYNOPSIS
//   polychoric_result polychoric(table, options);
//   polychoric_result polychoric(table, row_thresholds, col_thresholds, options);
//
// DESCRIPTION
//   The library's polychoric estimate: the checks of the table and the
//   options, its shape without empty rows and columns, the 2 x 2 tables
//   handed to the tetrachoric estimate, the zero-cell convention and the
//   thresholds, all in the estimator's own floating-point environment.

#include "tetrachoric/polychoric.hpp"

#include <cmath>
#include <limits>

#include "estimation/bivariate_normal.h"
#include "estimation/corrected_table.h"
#include "estimation/exact_errors.h"
#include "estimation/floating_point_environment.h"
#include "estimation/polychoric_estimate.h"
#include "estimation/polychoric_fit.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
namespace {

using detail::complete_grid;
using detail::correct_zero_cells;
using detail::corrected_table;
using detail::estimate_on_grid;
using detail::fisher_se;
using detail::floating_point_environment;
using detail::kMaxCells;
using detail::likelihood_ratio_statistic;
using detail::chi_square_upper;
using detail::model_cells;
using detail::model_cells_at;
using detail::normal_quantile;
using detail::polychoric_grid;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Serves as the blank for successful results too: estimate_table calls it with status::ok, so a
// figure that no later step fills in reads as NaN.
polychoric_result failed(status s) {
  polychoric_result res;
  res.state = s;
  res.r = res.se = res.se_known_thresholds = res.se_at_zero = res.p_value = kNaN;
  res.g2 = res.fit_p_value = kNaN;
  res.fit_df = 0;
  res.how = method::maximum_likelihood;
  res.rows = res.cols = 0;
  res.iterations = 0;
  res.corrected = false;
  for (double& x : res.row_thresholds) x = kNaN;
  for (double& x : res.col_thresholds) x = kNaN;
  return res;
}

// The quantile of below / (below + above), from the smaller side.
double quantile_of(double below, double above, double n) {
  if (below == 0.0) return -HUGE_VAL;
  if (above == 0.0) return HUGE_VAL;
  // Counts of 1 below and 3 above give normal_quantile(0.25); 3 below and 1 above give
  // -normal_quantile(0.25). Dividing the larger side instead would round towards 1 in a far tail
  // and lose digits.
  return below <= above ? normal_quantile(below / n) : -normal_quantile(above / n);
}

// The table as passed, checked, and its non-empty rows and columns.
struct shape {
  status state;
  int rows, cols;                                   // non-empty ones
  int row_of[max_categories], col_of[max_categories];  // their indices in the table
};

shape shape_of(const ordinal_table& t) {
  shape s{status::ok, 0, 0, {}, {}};
  // This has to come first, as the loops below read through counts and fill arrays of
  // max_categories entries.
  if (t.counts == nullptr || t.rows < 2 || t.cols < 2 || t.rows > max_categories ||
      t.cols > max_categories) {
    s.state = status::bad_table;
    return s;
  }
  const int cells = t.rows * t.cols;
  // Finiteness gets its own pass before the sign test, so a table holding both a NaN and a
  // negative count gives invalid_operation whichever cell comes first.
  for (int cell = 0; cell < cells; ++cell)
    if (!std::isfinite(t.counts[cell])) {
      s.state = status::invalid_operation;
      return s;
    }
  for (int cell = 0; cell < cells; ++cell)
    if (t.counts[cell] < 0.0) {
      s.state = status::bad_table;
      return s;
    }
  // Indices go in ascending order, which the threshold filling relies on. With row 1 of three
  // empty, row_of begins 0, 2 and rows is 2.
  for (int i = 0; i < t.rows; ++i) {
    bool any = false;
    for (int j = 0; j < t.cols; ++j) any = any || t.counts[i * t.cols + j] > 0.0;
    if (any) s.row_of[s.rows++] = i;
  }
  for (int j = 0; j < t.cols; ++j) {
    bool any = false;
    for (int i = 0; i < t.rows; ++i) any = any || t.counts[i * t.cols + j] > 0.0;
    if (any) s.col_of[s.cols++] = j;
  }
  if (s.rows < 2 || s.cols < 2) s.state = status::bad_table;
  return s;
}

// The 2 x 2 estimate as a polychoric result.  pairwise: the thresholds of
// the two kept categories fill the table's thresholds (-infinity before
// the first, +infinity after the second).
polychoric_result from_two_by_two(const result& e, const table& cells, const shape& s,
                                  const ordinal_table& t, bool given, bool fit,
                                  const options& o) {
  // Figures start as NaN, so a failed estimate passes on its state without numbers; no_convergence
  // still gets the thresholds below.
  polychoric_result res = failed(e.state);
  res.how = e.how;
  res.iterations = e.iterations;
  res.rows = res.cols = 2;
  if (e.state == status::ok || e.state == status::no_convergence) {
    res.corrected = e.corrected;
    // With four rows of which 1 and 2 are kept, the three thresholds become -infinity,
    // threshold_row and +infinity.
    for (int i = 0; i + 1 < t.rows; ++i)
      res.row_thresholds[i] = i < s.row_of[0] ? -HUGE_VAL : i < s.row_of[1] ? e.threshold_row : HUGE_VAL;
    for (int j = 0; j + 1 < t.cols; ++j)
      res.col_thresholds[j] = j < s.col_of[0] ? -HUGE_VAL : j < s.col_of[1] ? e.threshold_col : HUGE_VAL;
  }
  // Agrees with the formulas for larger tables: 4 - 2 = 2 with given thresholds, 4 - 2 - 2 = 0
  // with estimated ones.
  res.fit_df = given ? 2 : 0;
  if (e.state != status::ok) return res;
  res.r = e.r;
  res.se = e.se;
  res.se_at_zero = e.se_at_zero;
  res.p_value = e.p_value;
  // The standard error and G2 below need the cells and total after the zero-cell convention, so it
  // is applied to the uncorrected cells here.
  const corrected_table c =
      correct_zero_cells(cells, o.zero_cells, o.zero_cell_value.value_or(default_zero_cell_value));
  const double n = c.state == status::ok ? c.n : ((cells.a + cells.b) + cells.c) + cells.d;
  // With given thresholds e.se already treats them as known. An empty diagonal puts the estimate
  // at an end of the range, where the error is reported as 0, as on a monotone path in larger
  // tables.
  res.se_known_thresholds = given                          ? e.se
                            : e.how == method::empty_diagonal ? 0.0
                                                              : fisher_se(n, e.threshold_row, e.threshold_col, e.r);
  if (given && fit) {
    const model_cells p = model_cells_at(e.threshold_row, e.threshold_col, e.r);
    const double counts[4] = {c.a, c.b, c.c, c.d}, probabilities[4] = {p.a, p.b, p.c, p.d};
    res.g2 = likelihood_ratio_statistic(counts, probabilities, 4, c.n);
    res.fit_p_value = chi_square_upper(2, res.g2);
  } else if (!given) {
    res.g2 = 0.0;  // the model reproduces the (corrected) table
  }
  return res;
}

// A null given_rows means that the thresholds are estimated from the margins. Callers pass both
// threshold arrays or neither, since only given_rows is tested, and hold a
// floating_point_environment for the duration of the call.
polychoric_result estimate_table(const ordinal_table& t, const double* given_rows,
                                 const double* given_cols, const options& o, bool fit) {
  const bool given = given_rows != nullptr;
  if (check(o) != status::ok) return failed(status::bad_options);
  const shape s = shape_of(t);
  if (s.state != status::ok) return failed(s.state);
  // Estimated thresholds let empty categories drop out, so a 3 x 2 table with one empty row is
  // handled as 2 x 2. Given thresholds keep every category, so there the table's own size decides.
  if ((!given && s.rows == 2 && s.cols == 2) || (given && t.rows == 2 && t.cols == 2)) {
    auto at = [&](int i, int j) { return t.counts[s.row_of[i] * t.cols + s.col_of[j]]; };
    const table cells = given ? table{t.counts[0], t.counts[1], t.counts[2], t.counts[3]}
                              : table{at(0, 0), at(0, 1), at(1, 0), at(1, 1)};
    const result e = given ? estimate(cells, given_rows[0], given_cols[0], o) : estimate(cells, o);
    return from_two_by_two(e, cells, s, t, given, fit, o);
  }
  // The classic algorithm is available only through the 2 x 2 route above.
  if (o.algorithm == algorithm::classic) return failed(status::bad_options);
  // The table estimated: the non-empty rows and columns, or with given
  // thresholds every cell (an empty category still has its probability).
  const int rows = given ? t.rows : s.rows, cols = given ? t.cols : s.cols;
  double counts[kMaxCells];
  bool corrected = false;
  const bool replace = o.zero_cells == zero_cells::replace;
  // Indexed by position in the passed table, not among the kept categories, because the
  // replacement test and the threshold filling both walk the original shape.
  bool kept_row[max_categories] = {}, kept_col[max_categories] = {};
  for (int i = 0; i < s.rows; ++i) kept_row[s.row_of[i]] = true;
  for (int j = 0; j < s.cols; ++j) kept_col[s.col_of[j]] = true;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const int ti = given ? i : s.row_of[i], tj = given ? j : s.col_of[j];
      double x = t.counts[ti * t.cols + tj];
      // A zero in an empty row or column stays zero. With given thresholds such a category is
      // still in the grid, and replacing its cells would invent observations for it.
      if (x == 0.0 && replace && kept_row[ti] && kept_col[tj]) {
        x = o.zero_cell_value.value_or(default_zero_cell_value);  // check() made it positive
        corrected = true;
      }
      counts[i * cols + j] = x;
    }
  }
  // Thresholds must be finite and strictly increasing; two equal ones would leave a category of
  // zero width. The arrays hold one entry fewer than the table has rows or columns.
  if (given) {
    for (int i = 0; i + 1 < t.rows; ++i)
      if (!std::isfinite(given_rows[i]) || (i > 0 && !(given_rows[i] > given_rows[i - 1])))
        return failed(status::invalid_operation);
    for (int j = 0; j + 1 < t.cols; ++j)
      if (!std::isfinite(given_cols[j]) || (j > 0 && !(given_cols[j] > given_cols[j - 1])))
        return failed(status::invalid_operation);
  }
  // Margins, summed from each end so that a threshold far out keeps its digits.
  double row_sum[max_categories] = {}, col_sum[max_categories] = {};
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      row_sum[i] += counts[i * cols + j];
      col_sum[j] += counts[i * cols + j];
    }
  double total = 0.0;
  for (int i = 0; i < rows; ++i) total += row_sum[i];
  // Finite counts can still overflow when added: two cells of 1e308 sum to infinity.
  if (!std::isfinite(total)) return failed(status::overflow);

  // The fields set from here on must be in place before estimate_on_grid, which reads fit_df for
  // the p-value of the fit.
  polychoric_result res = failed(status::ok);
  res.rows = given ? s.rows : rows;
  res.cols = given ? s.cols : cols;
  res.corrected = corrected;
  // A 3 x 3 table has 8 free proportions. Subtracting rho leaves 7 with given thresholds;
  // subtracting the 2 + 2 estimated thresholds as well leaves 3.
  res.fit_df = given ? rows * cols - 2 : rows * cols - rows - cols;
  polychoric_grid g;
  g.rows = rows;
  g.cols = cols;
  if (given) {
    // g.a[i] separates categories i - 1 and i, so the inner bounds start at index 1 while the
    // result's thresholds start at 0.
    for (int i = 1; i < rows; ++i) g.a[i] = res.row_thresholds[i - 1] = given_rows[i - 1];
    for (int j = 1; j < cols; ++j) g.b[j] = res.col_thresholds[j - 1] = given_cols[j - 1];
  } else {
    // below[i] counts the rows before bound i and above[i] those from it on. Row sums 10, 20, 30
    // give below 0, 10, 30, 60 and above 60, 50, 30, 0, so the inner bounds are the quantiles of
    // 10/60 and 30/60.
    double below[max_categories + 1], above[max_categories + 1];
    below[0] = 0.0;
    for (int i = 0; i < rows; ++i) below[i + 1] = below[i] + row_sum[i];
    above[rows] = 0.0;
    for (int i = rows - 1; i >= 0; --i) above[i] = above[i + 1] + row_sum[i];
    for (int i = 1; i < rows; ++i) g.a[i] = quantile_of(below[i], above[i], total);
    // The two arrays are reused for the columns, so the row bounds must be finished by now.
    below[0] = 0.0;
    for (int j = 0; j < cols; ++j) below[j + 1] = below[j] + col_sum[j];
    above[cols] = 0.0;
    for (int j = cols - 1; j >= 0; --j) above[j] = above[j + 1] + col_sum[j];
    for (int j = 1; j < cols; ++j) g.b[j] = quantile_of(below[j], above[j], total);
    // In the table's own shape: the number of kept categories at or below
    // each one picks the threshold.
    for (int i = 0, kept = 0; i + 1 < t.rows; ++i) {
      // With row 1 of four empty, kept runs 1, 1, 2 and the thresholds are g.a[1], g.a[1], g.a[2]:
      // the empty category lies between two equal thresholds. Leading empty rows get -infinity,
      // trailing ones +infinity.
      if (kept_row[i]) ++kept;
      res.row_thresholds[i] = kept == 0 ? -HUGE_VAL : kept == rows ? HUGE_VAL : g.a[kept];
    }
    for (int j = 0, kept = 0; j + 1 < t.cols; ++j) {
      if (kept_col[j]) ++kept;
      res.col_thresholds[j] = kept == 0 ? -HUGE_VAL : kept == cols ? HUGE_VAL : g.b[kept];
    }
  }
  // Runs once the inner bounds are set and before the estimate, which reads the densities and tail
  // probabilities at the bounds.
  complete_grid(g);
  estimate_on_grid({g, counts, total, given, fit}, res);
  // Other failures drop the thresholds and the corrected flag, keeping just the state and shape. A
  // result without convergence is returned as it stands, thresholds included.
  if (res.state != status::ok && res.state != status::no_convergence) {
    polychoric_result bad = failed(res.state);
    bad.rows = res.rows;
    bad.cols = res.cols;
    return bad;
  }
  return res;
}

}  // namespace

// The environment object is declared first so that it outlives the whole computation; its
// destructor then gives the caller back its own rounding mode and flags.
polychoric_result polychoric(const ordinal_table& t, const options& o) noexcept {
  const floating_point_environment own;
  return estimate_table(t, nullptr, nullptr, o, true);
}

polychoric_result polychoric(const ordinal_table& t, const double* row_thresholds,
                             const double* col_thresholds, const options& o) noexcept {
  const floating_point_environment own;
  // Null has to be refused here, because estimate_table would take null row thresholds as a
  // request to estimate them.
  if (row_thresholds == nullptr || col_thresholds == nullptr) return failed(status::invalid_operation);
  return estimate_table(t, row_thresholds, col_thresholds, o, true);
}

namespace detail {

// Unlike the public overload, this one accepts two null arrays and then estimates the thresholds;
// one null alone is refused. Passing fit as false skips computing G2 and its p-value against the
// fitted model.
polychoric_result polychoric(const ordinal_table& t, const double* row_thresholds,
                             const double* col_thresholds, const options& o, bool fit) noexcept {
  const floating_point_environment own;
  if ((row_thresholds == nullptr) != (col_thresholds == nullptr)) return failed(status::invalid_operation);
  return estimate_table(t, row_thresholds, col_thresholds, o, fit);
}

}  // namespace detail

}  // namespace tetrachoric
