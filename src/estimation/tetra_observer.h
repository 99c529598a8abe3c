// A view of TETRA's working estimate, for tests of the iteration.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Called with every value the working estimate of the oriented table takes:
// the initial estimate, then the value after each update and its clamps.
using estimate_observer = void (*)(void* context, double rho);

// TETRA, reporting its working estimate to `observer` (which may be null).
void tetra_observed(const double& a, const double& b, const double& c, const double& d, double& r,
                    double& sd_r, double& sd_zero, std::int32_t& method_code, std::int32_t& fault,
                    estimate_observer observer, void* context);

}  // namespace tetrachoric
