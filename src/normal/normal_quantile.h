// The normal quantile to full double precision: algorithm AS 241.
#pragma once

namespace tetrachoric::inline v2::detail {

// The z with Phi(z) = p, for 0 < p < 1, by Wichura's PPND16 (relative error
// about 1e-16).  For p above 1/2 the caller keeps more accuracy by passing
// the upper tail q = 1 - p, computed without rounding, to normal_quantile
// and negating.  -infinity at 0, +infinity at 1, NaN outside [0, 1].
double normal_quantile(double p) noexcept;

}  // namespace tetrachoric::inline v2::detail
