// Standard errors of the tetrachoric estimate, from the adjusted cells of
// the table as entered and their sum n.  Part of TETRA: they expect the
// floating-point fault flags clear, and their arithmetic faults (a density
// at the thresholds that underflows near the cap, a quotient out of range)
// end the run as TETRA's.
#pragma once

namespace tetrachoric {

// Asymptotic standard error at the estimate r (|r| < 1), with the
// thresholds of the table as entered; never negative.
double standard_error_of_r(const double& a, const double& b, const double& c, const double& d,
                           const double& n, const double& r, const double& x_col,
                           const double& x_row);

// Standard error when the true correlation is 0.
double standard_error_at_zero(const double& a, const double& b, const double& c, const double& d,
                              const double& n, const double& density_zero);

}  // namespace tetrachoric
