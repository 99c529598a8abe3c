// The profile-likelihood interval of the polychoric correlation, with the
// choice of how the thresholds enter the profile (for the coverage study
// that decided the public default).
#pragma once

#include "tetrachoric/interval.hpp"

namespace tetrachoric::inline v2::detail {

// refitted: at every rho the thresholds maximise the likelihood again, and
//   the statistic is against the joint maximum over rho and thresholds
//   (the 2 x 2 interval's rule; the public default).
// two_step: the thresholds stay at the table's normal quantiles, and the
//   statistic is against the two-step estimate.
enum class profile_thresholds { refitted, two_step };

// The profile interval of an r x c table with its own thresholds (the
// public confidence_interval(t, o, level) is this with `refitted`), in the
// estimator's own floating-point environment.  The caller has checked the
// options and the level.
interval_estimate polychoric_profile(const ordinal_table& t, const options& o, double level,
                                     profile_thresholds mode) noexcept;

}  // namespace tetrachoric::inline v2::detail
