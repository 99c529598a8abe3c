// Bivariate normal cell probabilities for the tetrachoric estimator.
#pragma once

namespace tetrachoric {

struct series_result {
  double p_sum;   // P(X < x_col, Y < x_row; rho) by the truncated series
  double dp_sum;  // its derivative with respect to rho
  double k;       // final term counter, one more than the terms summed
};

series_result series_probability(const double& rho, const double& x_col,
                                 const double& x_row, const double& p_row,
                                 const double& p_col, const double& density_zero);

// P(X > x_col, Y < x_row; rho), X cut at 5, by 32-point Gauss-Legendre.
double quadrature_probability(const double& rho, const double& x_col,
                              const double& x_row);

}  // namespace tetrachoric
