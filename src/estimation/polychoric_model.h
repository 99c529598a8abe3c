// The model of an r x c table: cell probabilities of two thresholded
// latent normals and their derivatives, in rho and in the thresholds.
//
// The pieces of the likelihood that the polychoric estimate maximises and
// that a covariance matrix of many estimates needs (the per-cell scores
// and the derivatives of the score equation in the thresholds), so that no
// second copy of the likelihood is written.
#pragma once

#include "estimation/tetrachoric_series.h"
#include "tetrachoric/polychoric.hpp"

namespace tetrachoric::inline v2::detail {

inline constexpr int kMaxCells = max_categories * max_categories;

// The bounds of a table's categories: row i is a[i] < X < a[i + 1], with
// a[0] = -infinity and a[rows] = +infinity; columns likewise in b.  The
// inner bounds are finite and increasing.  Phi and 1 - Phi of every bound,
// each from its own tail, are kept beside it.
struct polychoric_grid {
  int rows, cols;
  double a[max_categories + 1], b[max_categories + 1];
  double a_lower[max_categories + 1], a_upper[max_categories + 1];
  double b_lower[max_categories + 1], b_upper[max_categories + 1];
  double a_density[max_categories + 1], b_density[max_categories + 1];  // phi, 0 at the ends
};

// Fills the tails and densities of the grid's bounds (a and b and the
// shape already set).
void complete_grid(polychoric_grid& g) noexcept;

// The tetrachoric series' tables of a grid's inner thresholds x (rows)
// and y (columns), kept from one evaluation of the model to the next:
// `terms` of them filled.
struct series_tables {
  int rows = 0, cols = 0, terms = 0;
  double x[max_categories - 1], y[max_categories - 1];
  hermite_table row[max_categories - 1], col[max_categories - 1];
};

// The model's cells at one rho, row by row (cell i * cols + j): pi_ij, its
// first derivative in rho and, when asked, its second and third.  The
// corner values phi2(a_i, b_j; rho) are kept for the derivatives in the
// thresholds.
struct model_table {
  double p[kMaxCells];
  double d1[kMaxCells];
  double d2[kMaxCells];
  double d3[kMaxCells];
  double density[(max_categories + 1) * (max_categories + 1)];  // phi2 at corner (i, j), 0 on the border
  series_tables series;  // for the next evaluation, on the same grid or another
};

// The derivatives in rho that evaluate_model fills besides pi and pi'.
enum class rho_derivatives { first, second, third };

// pi_ij from one bivariate normal orthant per inner corner, each taken
// towards its own tails (the smallest of the four orthants there), and
// each cell as a signed sum of its corners' orthants in the direction of
// the cell's own tails, so that a small cell is not the difference of
// large numbers.  A cell can come out 0 where it underflows.  With
// `relative` false the orthants are Genz's method with fewer points
// (bivariate_normal_rough, absolute accuracy about 1e-9), two to three
// times faster, for iterations that need only come near the maximum.
void evaluate_model(const polychoric_grid& g, double rho, rho_derivatives wanted, model_table& m,
                    bool relative = true) noexcept;

// The model at rho + step from m, the model at rho with its third
// derivatives, where step is so small that each cell's Taylor polynomial
// of degree 3 is exact to rounding: the cells by that polynomial, their
// derivatives in rho exactly at `to` = rho + step (one density per corner
// instead of an orthant).  false, and m unchanged, where a cell's cubic
// term exceeds 2^-54 of the cell or a cell underflowed: the model is then
// to be evaluated at `to`.
bool extend_model(const polychoric_grid& g, double to, double step, model_table& m) noexcept;

// The derivatives of the score equation of rho,
//   S(rho, a, b) = sum_ij p_ij pi_ij' / pi_ij   (p the proportions),
// in rho (h) and in each inner threshold (row[i] for a[i], col[j] for
// b[j], 1 <= i < rows, 1 <= j < cols), at the model's values m for rho.
struct score_derivatives {
  double h;
  double row[max_categories + 1], col[max_categories + 1];
};
void score_derivatives_at(const polychoric_grid& g, double rho, const double* proportions,
                          const model_table& m, score_derivatives& out) noexcept;

// The per-observation scores of cell (i, j): d log pi_ij / d rho, and
// d log pi_ij / d a[i + 1] (its upper row bound; d / d a[i] of the cell
// below is minus the same numerator over its own pi) and likewise for the
// columns: row_upper[i * cols + j] = (d pi_ij / d a[i + 1]) / pi_ij and
// row_lower[i * cols + j] = (d pi_ij / d a[i]) / pi_ij (0 at an infinite
// bound).  For the sandwich of a covariance matrix of estimates.
struct cell_scores {
  double rho[kMaxCells];
  double row_upper[kMaxCells], row_lower[kMaxCells];
  double col_upper[kMaxCells], col_lower[kMaxCells];
};
void cell_scores_at(const polychoric_grid& g, double rho, const model_table& m,
                    cell_scores& out) noexcept;

}  // namespace tetrachoric::inline v2::detail
