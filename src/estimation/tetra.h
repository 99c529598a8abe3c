// The algorithm of TETRA, the classic estimator, with its faults as values.
#pragma once

#include <cstdint>

#include "estimation/arithmetic_fault.h"

namespace tetrachoric::inline v2::detail {

// TETRA's five outputs, as <tetrachoric/classic.hpp> describes them.
struct tetra_outputs {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
};

// Called with every value the working estimate of the oriented table takes:
// the initial estimate, then the value after each update and its clamps.
using estimate_observer = void (*)(void* context, double rho);

// TETRA's work on the table  a b / c d, reporting its working estimate to
// `observer` (which may be null).  Expects the floating-point fault flags
// clear, in round-to-nearest.  Returns the arithmetic fault that stopped
// it, with `out` then all zero; otherwise `out` holds TETRA's outputs.
[[nodiscard]] arithmetic_error tetra(const double& a, const double& b, const double& c,
                                     const double& d, tetra_outputs& out,
                                     estimate_observer observer = nullptr,
                                     void* context = nullptr) noexcept;

}  // namespace tetrachoric::inline v2::detail
