// SYNOPSIS
//   arithmetic_error standard_error_of_r(a, b, c, d, n, r, x_col, x_row, sd_r);
//   arithmetic_error standard_error_at_zero(a, b, c, d, n, density_zero, sd_zero);
//
// DESCRIPTION
//   Asymptotic standard errors of the tetrachoric correlation of the table
//   a b / c d (cells as adjusted by the estimator, orientation as entered):
//   the delta-method error at the estimate r, built from the bivariate
//   normal density at the thresholds and the normal areas of the two
//   conditional deviates, and the error under zero correlation,
//   sqrt(p_row (1 - p_row) p_col (1 - p_col) / n) / density_zero.
//
//   Near the cap of the estimate the density at the thresholds can
//   underflow, and the first error then divides by zero or overflows: those
//   are arithmetic faults, returned as arising in TETRA, whose part these
//   routines are.

#include "estimation/standard_errors.h"

#include "estimation/floating_point_check.h"
#include "estimation/widened_constants.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

namespace line = fault_line;

}  // namespace

arithmetic_error standard_error_of_r(const double& a, const double& b, const double& c,
                                     const double& d, const double& n, const double& r,
                                     const double& x_col, const double& x_row, double& sd_r) {
  double root;
  if (const arithmetic_error e = checked_sqrt(1.0 - r * r, line::kErrorRoot, root)) return e;
  // The bivariate normal density at (x_col, x_row) for correlation r.
  const double density =
      std::exp(-((x_col * x_col - 2.0 * r * x_col * x_row) + x_row * x_row) * 0.5 / (root * root)) /
      (kFloatTwoPi * root);
  if (const arithmetic_error e = check_arithmetic(line::kErrorDensity, density)) return e;
  const double u_col = ALNORM((x_col - r * x_row) / root, false) - 0.5;
  const double u_row = ALNORM((x_row - r * x_col) / root, false) - 0.5;
  if (const arithmetic_error e = check_arithmetic(line::kErrorAreas, u_col, u_row)) return e;
  double var_sum = (a + d) * (b + c) / 4.0 + u_row * u_row * (a + c) * (b + d) +
                   u_col * u_col * (a + b) * (c + d) + 2.0 * u_row * u_col * (a * d - b * c) +
                   u_row * (c * d - a * b) + u_col * (b * d - a * c);
  if (const arithmetic_error e = check_arithmetic(line::kErrorVariance, var_sum)) return e;
  if (var_sum < 0.0) var_sum = 0.0;
  sd_r = std::sqrt(var_sum) / (n * density * std::sqrt(n));
  return check_arithmetic(line::kErrorResult, sd_r);
}

arithmetic_error standard_error_at_zero(const double& a, const double& b, const double& c,
                                        const double& d, const double& n,
                                        const double& density_zero, double& sd_zero) {
  double root;
  if (const arithmetic_error e =
          checked_sqrt((a + b) * (a + c) * (b + d) * (c + d) / n, line::kErrorAtZeroRoot, root))
    return e;
  sd_zero = root / (n * n * density_zero);
  return check_arithmetic(line::kErrorAtZeroResult, sd_zero);
}

}  // namespace tetrachoric::inline v2::detail
