// Standard errors of the tetrachoric estimate, from the adjusted cells of
// the table as entered and their sum n.  Part of TETRA: they expect the
// floating-point fault flags clear, and return their arithmetic faults (a
// density at the thresholds that underflows near the cap, a quotient out of
// range) as TETRA's, leaving their result unwritten.
#pragma once

#include "estimation/arithmetic_fault.h"

namespace tetrachoric::inline v2::detail {

// Asymptotic standard error at the estimate r (|r| < 1), with the
// thresholds of the table as entered; never negative.
[[nodiscard]] arithmetic_error standard_error_of_r(const double& a, const double& b,
                                                   const double& c, const double& d,
                                                   const double& n, const double& r,
                                                   const double& x_col, const double& x_row,
                                                   double& sd_r);

// Standard error when the true correlation is 0.
[[nodiscard]] arithmetic_error standard_error_at_zero(const double& a, const double& b,
                                                      const double& c, const double& d,
                                                      const double& n, const double& density_zero,
                                                      double& sd_zero);

}  // namespace tetrachoric::inline v2::detail
