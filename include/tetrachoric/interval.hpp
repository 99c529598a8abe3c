// Confidence intervals of the tetrachoric correlation from the table itself:
// the profile-likelihood interval (the default) and the Wald interval.
//
// C++17.  Like estimate(): noexcept, reentrant, every fault a state, and
// the caller's floating-point environment kept.
//
//   const tetrachoric::interval_estimate i =
//       tetrachoric::confidence_interval({30, 20, 10, 40}, {}, 0.95);
//   if (i.state == tetrachoric::status::ok) use(i.lower, i.upper);
#ifndef TETRACHORIC_INTERVAL_HPP
#define TETRACHORIC_INTERVAL_HPP

#include <array>
#include <string_view>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/polychoric.hpp>

namespace tetrachoric {
inline namespace v2 {

// profile (the default): the set of rho whose likelihood-ratio statistic
//   G2(rho) = 2 (max l - max over the thresholds of l(h, k; rho)),
//   l = sum over the four cells of n_i log P_i(h, k; rho),
//   stays at or below the chi-square(1) quantile of the level, z^2 with
//   z = Phi^-1((1 + level) / 2).  The thresholds are fitted again at every
//   rho; with given thresholds they stay fixed, and max l is then the
//   maximum over rho alone.  Computed on the table as observed, without a
//   zero-cell correction: without thresholds, a table with an empty cell
//   is fitted best at rho = -1 (a or d empty) or +1 (b or c empty), and its
//   interval reaches that bound.  Each bound is the root of G2(rho) = z^2
//   on its side of the estimate, by Newton's method kept in a bracket.
//   Holds its level in sparse tables too, down to a cell expected to hold
//   about 2 counts; below that the chi-square quantile is rough, and the
//   coverage can fall a point short of the level or, where most tables
//   have an empty cell (an interval that can miss on one side only), rise
//   above it (README: "Confidence intervals").
// wald: confidence_interval(estimate(...), level), the interval on
//   Fisher's z scale around the estimate of the corrected table.  Good
//   where every expected cell count is at least about 5; near an empty cell
//   it is centred on the corrected table and can miss badly.
enum class interval_method {
  profile,
  wald,
};

// Its names, as for the enums of estimate.hpp: every value in the order of
// its code, to_string ("profile", "wald"), and from_string, which sets its
// argument and returns true for one of those names, and returns false,
// leaving it as it was, for any other.
inline constexpr std::array<interval_method, 2> all_interval_methods{interval_method::profile,
                                                                    interval_method::wald};

constexpr const char* to_string(interval_method m) noexcept {
  switch (m) {
    case interval_method::profile: return "profile";
    case interval_method::wald: return "wald";
  }
  return unknown_name;
}

constexpr bool from_string(std::string_view name, interval_method& value) noexcept {
  return detail::value_named(all_interval_methods, name, value);
}

// An interval of rho, or why there is none.
struct interval_estimate {
  status state;           // ok, or why there is no interval
  double lower, upper;    // in [-1, 1]; NaN unless state is ok
  interval_method how;    // the method asked for
  int evaluations;        // profile: the likelihood evaluations made (0 for wald)
};
// state: bad_table and invalid_operation as for estimate() (a negative or
// non-finite cell, an empty row or column); bad_options for options that
// check() refuses or a level outside (0, 1); no_convergence when a bound's root or a fit of the thresholds was
// not found; overflow for a total beyond the double range; for wald, the
// state of the estimate.

// The interval of the table `t` at confidence `level`.  The profile
// interval uses the options only to refuse those check() refuses (it fits
// the observed table, with the exact algorithm's bivariate normal); the
// Wald interval is the one of estimate(t, o).
interval_estimate confidence_interval(const table& t, const options& o, double level,
                                      interval_method how = interval_method::profile) noexcept;

// The same with the thresholds held at the caller's values (see the
// given-threshold estimate); a threshold that is not finite gives
// invalid_operation.
interval_estimate confidence_interval(const table& t, double threshold_row,
                                      double threshold_col, const options& o, double level,
                                      interval_method how = interval_method::profile) noexcept;

// The same for an r x c table of two ordinal items (<tetrachoric/polychoric.hpp>):
// profile, the set of rho whose likelihood-ratio statistic
//   G2(rho) = 2 (max l - max over the thresholds of l(a, b; rho)),
//   l = sum_ij n_ij log pi_ij(a, b; rho),
//   stays at or below the quantile: the r + c - 2 thresholds are fitted
//   again at every rho, and max l is the joint maximum over rho and the
//   thresholds.  That maximum is not the two-step estimate of polychoric()
//   (whose thresholds are the margins' quantiles) but lies within a few
//   thousandths of it in tables of a hundred, well inside the usual
//   intervals; a table whose model fits badly can move them further
//   apart.  The table is the estimate's: empty rows and columns dropped,
//   nothing added to an empty cell; a table on a monotone path is fitted
//   best at rho = +-1, which its interval reaches.  Holding the thresholds
//   at their two-step values instead gives a narrower interval that
//   covers 90% to 93% at 95% in 5 x 5 tables of a correlation of 0.5 or
//   more (README: "Confidence intervals").
// wald, the interval on Fisher's z scale around polychoric(t, o) with its
//   se.
// A table that reduces to 2 x 2 has the interval of that table, bit for
// bit, for both methods.  States as above, and bad_options for the
// classic algorithm (2 x 2 tables only).
interval_estimate confidence_interval(const ordinal_table& t, const options& o, double level,
                                      interval_method how = interval_method::profile) noexcept;
// With the thresholds held at the caller's values, as the given-threshold
// polychoric() takes them (every cell of the table is then part of the
// model, also in an empty row or column): profile, the rho whose
// statistic against the maximum over rho in [-1, 1] stays at or below the
// quantile; wald, around polychoric(t, row_thresholds, col_thresholds, o).
// Thresholds missing, not finite or out of order give invalid_operation.
interval_estimate confidence_interval(const ordinal_table& t, const double* row_thresholds,
                                      const double* col_thresholds, const options& o,
                                      double level,
                                      interval_method how = interval_method::profile) noexcept;

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_INTERVAL_HPP
