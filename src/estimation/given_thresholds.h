// The tetrachoric correlation with thresholds given by the caller.
#pragma once

#include "estimation/tetrachoric_root.h"

namespace tetrachoric::inline v2::detail {

// The rho in (-1, 1) maximising the four-cell likelihood
//   l(rho) = a log P_a + b log P_b + c log P_c + d log P_d
// of the positive cells a b / c d at the fixed thresholds h (rows) and k
// (columns).  Its score is
//   S(rho) = phi2 (a / P_a - b / P_b - c / P_c + d / P_d),
// positive near -1 and negative near +1 (each P_i is positive inside), and
//   S'(rho) = (phi2' / phi2) S - phi2^2 (a / P_a^2 + b / P_b^2 + c / P_c^2 + d / P_d^2).
// Newton's method on S, in a bracket that the sign of S keeps (bisection
// where a step would leave it or S' is not negative); converged as
// tetrachoric_root.
root_result likelihood_root(double a, double b, double c, double d, double h, double k) noexcept;

}  // namespace tetrachoric::inline v2::detail
