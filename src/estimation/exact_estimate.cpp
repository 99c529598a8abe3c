// SYNOPSIS
//   result estimate_exact(table, options);
//   result estimate_given(table, threshold_row, threshold_col, options);
//   double two_sided_p(r, se_at_zero);
//   interval confidence_interval(result, level);
//
// DESCRIPTION
//   The exact algorithm: the zero-cell convention, the exact thresholds,
//   the tables settled without iterating (an empty diagonal, no
//   association, a symmetric table), and otherwise the root of the
//   bivariate normal equation with its standard errors; with given
//   thresholds the maximum of the likelihood.  Nothing here raises a fault
//   that is reported: a result that is not finite becomes a state.

#include "estimation/exact_estimate.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "estimation/corrected_table.h"
#include "estimation/exact_errors.h"
#include "estimation/given_thresholds.h"
#include "estimation/tetrachoric_root.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

result failed(status s) {
  result res;  // no estimate: NaN numbers
  res.state = s;
  return res;
}

// The last check of an estimate: every figure finite, or the state that
// says why not.
result finished(result res) {
  if (!std::isfinite(res.se) || !std::isfinite(res.se_at_zero)) {
    const bool nan = std::isnan(res.se) || std::isnan(res.se_at_zero);
    return failed(nan ? status::invalid_operation : status::overflow);
  }
  res.p_value = two_sided_p(res.r, res.se_at_zero);
  return res;
}

}  // namespace

// erfc(|z| / sqrt 2) = 2 (1 - Phi(|z|)), by the C library: no exp of its
// own, so the classic path of the console program computes as before.
double two_sided_p(double r, double se_at_zero) noexcept {
  if (se_at_zero == 0.0) return r == 0.0 ? 1.0 : 0.0;
  return std::erfc(std::fabs(r / se_at_zero) / std::sqrt(2.0));
}

result estimate_exact(const table& t, const options& o) noexcept {
  const corrected_table c = correct_zero_cells(t, o.zero_cells, o.zero_cell_value.value_or(default_zero_cell_value));
  if (c.state != status::ok) return failed(c.state);
  const table_thresholds x = exact_thresholds(c.a, c.b, c.c, c.d, c.n);
  result res{};
  res.state = status::ok;
  res.threshold_row = x.row;
  res.threshold_col = x.col;
  res.corrected = c.corrected;
  res.se_at_zero = se_at_zero_of(c.a, c.b, c.c, c.d, c.n, x.row, x.col);
  if (c.empty_diagonal != 0) {
    res.how = method::empty_diagonal;
    res.r = c.empty_diagonal;
    res.se = 0.0;
    return finished(res);
  }
  if (products_equal(c.a, c.b, c.c, c.d)) {
    res.how = method::no_association;
    res.r = 0.0;
    res.se = res.se_at_zero;
    return finished(res);
  }
  double complement = 0.0;  // 1 - |r| before r was rounded
  if (c.a == c.d && c.b == c.c) {
    // Both thresholds 0: Phi2(0, 0; r) = 1/4 + asin(r) / (2 pi) = a / n,
    // so r = sin(pi (a - b) / (2 (a + b))) = +-cos(t), t = pi min(a, b) /
    // (a + b), and 1 - |r| = 2 sin^2(t / 2).  A root within rounding of
    // +-1 is the estimate +-1, its error from the complement.
    res.how = method::closed_form;
    res.r = std::sin(std::numbers::pi * (c.a - c.b) / (2.0 * (c.a + c.b)));
    const double half = std::sin(std::numbers::pi * std::fmin(c.a, c.b) / (2.0 * (c.a + c.b)));
    complement = 2.0 * half * half;
  } else {
    const root_result root = tetrachoric_root(c.a, c.b, c.c, c.d, c.n, x.row, x.col);
    res.iterations = root.iterations;
    if (!root.converged) {
      result bad = failed(status::no_convergence);
      bad.threshold_row = x.row;
      bad.threshold_col = x.col;
      bad.corrected = c.corrected;
      bad.iterations = root.iterations;
      return bad;
    }
    res.how = method::newton;
    res.r = root.rho;
    complement = root.complement;
  }
  res.se = delta_method_se(c.a, c.b, c.c, c.d, c.n, res.r, complement, x.row, x.col);
  return finished(res);
}

result estimate_given(const table& t, double threshold_row, double threshold_col,
                      const options& o) noexcept {
  // The table first: a constant item (threshold +-infinity) has an empty
  // row or column, a bad_table as with its own margins.
  const corrected_table c = correct_zero_cells(t, o.zero_cells, o.zero_cell_value.value_or(default_zero_cell_value));
  if (c.state != status::ok) return failed(c.state);
  if (!std::isfinite(threshold_row) || !std::isfinite(threshold_col))
    return failed(status::invalid_operation);
  const double h = threshold_row, k = threshold_col;
  result res{};
  res.state = status::ok;
  res.threshold_row = h;
  res.threshold_col = k;
  res.corrected = c.corrected;
  // 1 / sqrt(I(0)): the classic formula with the model's margins.
  const double p_row = normal_lower(h), q_row = normal_upper(h);
  const double p_col = normal_lower(k), q_col = normal_upper(k);
  res.se_at_zero = std::sqrt(p_row * q_row * p_col * q_col / c.n) /
                   (normal_density(h) * normal_density(k));
  if (c.empty_diagonal != 0) {
    res.how = method::empty_diagonal;
    res.r = c.empty_diagonal;
    res.se = 0.0;
    return finished(res);
  }
  const root_result root = likelihood_root(c.a, c.b, c.c, c.d, h, k);
  res.iterations = root.iterations;
  if (!root.converged) {
    result bad = failed(status::no_convergence);
    bad.threshold_row = h;
    bad.threshold_col = k;
    bad.corrected = c.corrected;
    bad.iterations = root.iterations;
    return bad;
  }
  res.how = method::maximum_likelihood;
  res.r = root.rho;
  res.se = fisher_se(c.n, h, k, res.r, root.complement);
  // An information beyond the double range (a root against +-1 whose
  // density and small cells have underflowed): no error to give, rather
  // than an error of 0.
  if (res.se == 0.0) return failed(status::overflow);
  return finished(res);
}

}  // namespace tetrachoric::inline v2::detail

namespace tetrachoric::inline v2 {

interval confidence_interval(const result& r, double level) noexcept {
  if (r.state != status::ok || !(level > 0.0 && level < 1.0)) return {detail::kNaN, detail::kNaN};
  // An empty diagonal, or a root within rounding of +-1 (whose Fisher z is
  // infinite, and whose interval is narrower than the unit in the last
  // place of r).
  if (r.se == 0.0 || std::fabs(r.r) == 1.0) return {r.r, r.r};
  const double z = -detail::normal_quantile(0.5 * (1.0 - level));  // Phi^-1((1 + level) / 2)
  const double centre = std::atanh(r.r);
  const double half = z * r.se / ((1.0 - r.r) * (1.0 + r.r));
  return {std::tanh(centre - half), std::tanh(centre + half)};
}

}  // namespace tetrachoric
