// Normal integral ALNORM: algorithm AS 66.
#pragma once

namespace tetrachoric {

// Tail area of the standard normal distribution by the approximations of
// AS 66: the area above x when `upper` is true, below x otherwise.  Always
// within [0, 1]; exactly 0 or 1 beyond the cut-offs.
double ALNORM(const double& x, const bool& upper);

}  // namespace tetrachoric
