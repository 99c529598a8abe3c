// The polychoric correlation of two ordinal items: the correlation of the
// two latent normal variables behind an r x c table of counts.
//
// C++17.  The same contract as <tetrachoric/estimate.hpp>: nothing here
// ends the process, throws, allocates or keeps state between calls; every
// function is reentrant; the caller's floating-point environment is kept;
// every fault is a state of the result.
//
//   const double counts[] = {20, 10, 5,
//                            10, 30, 10,
//                             5, 10, 20};
//   const tetrachoric::polychoric_result e = tetrachoric::polychoric({counts, 3, 3});
//   if (e.state == tetrachoric::status::ok) use(e.r, e.se, e.p_value);
#ifndef TETRACHORIC_POLYCHORIC_HPP
#define TETRACHORIC_POLYCHORIC_HPP

#include "tetrachoric/estimate.hpp"

namespace tetrachoric {
inline namespace v2 {

// The most categories of an item.
inline constexpr int max_categories = 32;

// rows x cols counts, row by row: counts[i * cols + j] is the number who
// chose category i of the first item and j of the second, categories in
// their order (the lowest first).  2 <= rows, cols <= max_categories.
// Counts need not be whole numbers.  Row 0 and column 0 of a 2 x 2 table
// are the cells a b / c d of `table`.
struct ordinal_table {
  const double* counts;
  int rows, cols;
};

// The model: X and Y standard normal with correlation rho, thresholds
// a_1 < ... < a_(r-1) and b_1 < ... < b_(c-1) (a_0 = b_0 = -infinity,
// a_r = b_c = +infinity), cell (i, j) the event a_i < X < a_(i+1),
// b_j < Y < b_(j+1), with probability pi_ij(rho).
//
// The estimate (Olsson's two-step estimate): the thresholds are the exact
// normal quantiles of the cumulative marginal proportions, and r maximises
//   l(rho) = sum n_ij log pi_ij(rho)
// with them held fixed, by Newton's method on the analytic score, kept in a
// bracket inside (-1, 1).  Each pi_ij is formed from bivariate normal
// orthants taken towards the cell's own tails, so a small cell keeps its
// digits.
//
// Shape: a row or column without counts leaves the likelihood unchanged
// and is dropped; the estimate is that of the remaining r x c table (fewer
// than two rows or columns: bad_table).  A table that reduces to 2 x 2 is
// the 2 x 2 estimate of <tetrachoric/estimate.hpp> with the same options,
// bit for bit.
//
// Options: those that check() refuses give bad_options, as does
// algorithm::classic for a table larger than 2 x 2 (it is for 2 x 2 tables
// only) and with given thresholds.  Empty cells of a larger table: under
// keep_margins nothing is added (the half unit is a rule for 2 x 2
// tables); under replace every empty cell of a non-empty row and column
// becomes zero_cell_value.
//
// A table whose counts all lie on one increasing (decreasing) path has a
// likelihood that rises all the way to rho = +1 (-1): r = +-1 exactly, with
// method::monotone_path, se 0.
struct polychoric_result {
  status state;  // ok, or why there is no estimate
  // NaN unless state is ok.
  double r;                    // the polychoric correlation
  double se;                   // its standard error (below)
  double se_known_thresholds;  // 1 / sqrt(I(r)), the thresholds taken as known
  double se_at_zero;           // 1 / sqrt(I(0)), the thresholds taken as known
  double p_value;              // erfc(|r / se_at_zero| / sqrt 2), the test of independence
  double g2;                   // the likelihood-ratio statistic of the table against the model
  double fit_p_value;          // its chi-square upper tail on fit_df degrees of freedom
  int fit_df;                  // rc - r - c of the estimated shape (given thresholds: rows cols - 2)
  method how;                  // maximum_likelihood, monotone_path, or the 2 x 2 estimate's
  int rows, cols;              // the shape estimated, after dropping empty rows and columns
  int iterations;              // Newton steps
  bool corrected;              // an empty cell was replaced (2 x 2: corrected as estimate says)
  // The thresholds of the table as passed, in its own shape: row_thresholds[i]
  // lies between categories i and i + 1 (i < rows - 1 of the input).  A
  // category that no one chose has its neighbour's threshold (-infinity or
  // +infinity at an end).  Set when state is ok or no_convergence, NaN
  // otherwise and beyond the table's shape.
  double row_thresholds[max_categories - 1];
  double col_thresholds[max_categories - 1];
};
// se: with the table's own thresholds, the asymptotic standard error of
//   the two-step estimate, which accounts for the thresholds being
//   estimated from the same table: the delta method on the observed
//   proportions through the score equation and the quantiles (on a 2 x 2
//   table, the se of estimate()).  With given thresholds, se equals
//   se_known_thresholds.
// se_known_thresholds: 1 / sqrt(I(r)), I(rho) = n sum_ij pi_ij'^2 / pi_ij
//   the Fisher information in rho with the thresholds known.
// g2: 2 sum n_ij log(n_ij / (n pi_ij)) at the estimate, a test of the
//   latent bivariate normality; fit_p_value is NaN when fit_df is 0 (a
//   2 x 2 table, which the model always fits).

// The estimate of one table.  Never fails otherwise than through `state`.
polychoric_result polychoric(const ordinal_table& t, const options& o = {}) noexcept;

// The estimate with thresholds given by the caller (for example from all of
// an item's responses): row_thresholds[0 .. rows - 2] and
// col_thresholds[0 .. cols - 2], finite and increasing (otherwise
// invalid_operation).  r maximises l(rho) at those thresholds; every cell
// of the table as passed is part of the model, also in an empty row or
// column; se = se_known_thresholds.  A 2 x 2 table is estimate() with
// given thresholds, bit for bit; the monotone-path rule applies when the
// likelihood still rises at rho = +-1.
polychoric_result polychoric(const ordinal_table& t, const double* row_thresholds,
                             const double* col_thresholds, const options& o = {}) noexcept;

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_POLYCHORIC_HPP
