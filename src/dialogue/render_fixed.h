// Fixed-point rendering of a real in a field of w characters, d decimals.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Writes exactly `w` characters to `out`: |x| rounded to d decimals (halves
// away from zero), right-justified, or w asterisks when it does not fit.
// Returns false, writing nothing, when x is not finite.
bool render_fixed(const double& x, std::int32_t w, std::int32_t d, char* out) noexcept;

}  // namespace tetrachoric
