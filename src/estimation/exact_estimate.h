// The exact algorithm behind estimate(), and the inference on a result.
#pragma once

#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2::detail {

// estimate() with algorithm::exact, and with given thresholds.
result estimate_exact(const table& t, const options& o) noexcept;
result estimate_given(const table& t, double threshold_row, double threshold_col,
                      const options& o) noexcept;

// The two-sided asymptotic p-value of independence, 2 (1 - Phi(|r| / se0)),
// as erfc(|r / se0| / sqrt 2).
double two_sided_p(double r, double se_at_zero) noexcept;

}  // namespace tetrachoric::inline v2::detail
