// Standard errors of the tetrachoric estimate.
#pragma once

namespace tetrachoric {

double standard_error_of_r(const double& a, const double& b, const double& c,
                           const double& d, const double& n, const double& r,
                           const double& x_col, const double& x_row);

double standard_error_at_zero(const double& a, const double& b, const double& c,
                              const double& d, const double& n,
                              const double& density_zero);

}  // namespace tetrachoric
