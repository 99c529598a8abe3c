// Bivariate normal cell probabilities for the tetrachoric estimator.
//
// Both routines are part of TETRA: they expect the floating-point fault
// flags clear (estimate clears them; call clear_arithmetic_flags of
// estimation/floating_point_check.h first when using them alone), and
// return an arithmetic fault as one of TETRA's, leaving their result
// unwritten.  Neither allocates.
#pragma once

#include "estimation/arithmetic_fault.h"

namespace tetrachoric::inline v2::detail {

struct series_result {
  double p_sum;   // P(X < x_col, Y < x_row; rho) by the truncated series
  double dp_sum;  // its derivative with respect to rho
  double k;       // final term counter, one more than the terms summed
};

// P(X < x_col, Y < x_row; rho) by the tetrachoric series from p_row p_col,
// summed until two successive terms from the fifth on are at most 1e-8.
// density_zero is exp(-(x_row^2 + x_col^2) / 2) / (2 pi).
[[nodiscard]] arithmetic_error series_probability(const double& rho, const double& x_col,
                                                  const double& x_row, const double& p_row,
                                                  const double& p_col, const double& density_zero,
                                                  series_result& result);

// P(X > x_col, Y < x_row; rho), X cut at 5, by 32-point Gauss-Legendre;
// needs |rho| < 1.  Negative when x_col is above 5.
[[nodiscard]] arithmetic_error quadrature_probability(const double& rho, const double& x_col,
                                                      const double& x_row, double& p_quad);

}  // namespace tetrachoric::inline v2::detail
