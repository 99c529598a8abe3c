// Normal quantile PPND: algorithm AS 111.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Lower-tail percentage point of the standard normal distribution: the z
// with Phi(z) approximately p, by the rational approximations of AS 111.
// `fault` is set to 0, or to 1 (with result 0.0) when p is outside (0, 1);
// its value on entry is never read.
double PPND(const double& p, std::int32_t& fault);

}  // namespace tetrachoric
