// SYNOPSIS
//   result estimate(table, options);
//   void estimate(tables, results, count, options);
//   int method_code(result);
//
// DESCRIPTION
//   The library's estimator: TETRA's algorithm (estimation/tetra.h) in the
//   estimator's own floating-point environment, its outputs and faults
//   turned into a result, and the thresholds of the table as the console
//   program prints them.

#include "tetrachoric/estimate.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "estimation/arithmetic_fault.h"
#include "estimation/exact_estimate.h"
#include "estimation/floating_point_environment.h"
#include "estimation/tetra.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
using namespace detail;  // the estimator's parts

namespace {

// The normal quantiles of the first row's and first column's proportions of
// the table as entered: the margins and the total summed with the 64-bit
// significand of long double, each proportion rounded to double, through
// PPND.  A proportion that rounds to 0 or 1 gets PPND's 0.  A total beyond
// the double range gives NaN for both.  Out of line, so that its arithmetic
// stays inside the estimator's environment.
[[gnu::noinline]] void thresholds(const table& t, result& res) noexcept {
  const long double total = ((static_cast<long double>(t.a) + t.b) + t.c) + t.d;
  const double n = static_cast<double>(total);
  if (!std::isfinite(n)) {
    res.threshold_row = res.threshold_col = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  std::int32_t ppnd_fault = 0;
  const double p_row = static_cast<double>((static_cast<long double>(t.a) + t.b) / n);
  res.threshold_row = PPND(p_row, ppnd_fault);
  const double p_col = static_cast<double>((static_cast<long double>(t.a) + t.c) / n);
  res.threshold_col = PPND(p_col, ppnd_fault);
}

result refused() noexcept {
  result res;
  res.state = status::bad_options;
  return res;
}

// The estimate in the estimator's environment, set by the caller.
result estimate_classic(const table& t) noexcept {
  result res;
  tetra_outputs out;
  if (const arithmetic_error e = tetra(t.a, t.b, t.c, t.d, out)) {
    res.state = status_of_error(e.error_number);
    res.statement = e.statement;
    return res;
  }
  if (out.fault == 2) {
    res.state = status::bad_table;
    return res;
  }
  // TETRA's method code: its magnitude tells the method, its sign the
  // correction of an iterated estimate; the estimates settled without
  // iterating (3 and 4) are not negated, so the correction is read from
  // the cells.
  const std::int32_t code = out.method_code < 0 ? -out.method_code : out.method_code;
  res.how = code >= 6   ? method::series
            : code == 1 ? method::quadrature
            : code == 2 ? method::closed_form
            : code == 3 ? method::empty_diagonal
            : code == 4 ? method::no_association
                        : method::series;  // no convergence in the series phase
  res.series_terms = code >= 6 ? code : 0;
  res.corrected = t.a == 0.0 || t.b == 0.0 || t.c == 0.0 || t.d == 0.0;
  if (out.fault == 1) {
    res.state = status::no_convergence;
  } else {
    res.state = status::ok;
    res.r = out.r;
    res.se = out.sd_r;
    res.se_at_zero = out.sd_zero;
    res.p_value = two_sided_p(res.r, res.se_at_zero);
  }
  thresholds(t, res);
  return res;
}

}  // namespace

result estimate(const table& t, const options& o) noexcept {
  if (check(o) != status::ok) return refused();
  const floating_point_environment own;
  return o.algorithm == algorithm::classic ? estimate_classic(t) : estimate_exact(t, o);
}

result estimate(const table& t, double threshold_row, double threshold_col,
                const options& o) noexcept {
  // The classic algorithm computes its own thresholds: it cannot hold
  // given ones fixed.
  if (check(o) != status::ok || o.algorithm == algorithm::classic) return refused();
  const floating_point_environment own;
  return estimate_given(t, threshold_row, threshold_col, o);
}

void estimate(const table* tables, result* results, std::size_t count,
              const options& o) noexcept {
  if (check(o) != status::ok) {
    for (std::size_t i = 0; i < count; ++i) results[i] = refused();
    return;
  }
  const floating_point_environment own;
  const bool classic = o.algorithm == algorithm::classic;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) floating_point_environment::reset();  // a fault leaves its flag raised
    results[i] = classic ? estimate_classic(tables[i]) : estimate_exact(tables[i], o);
  }
}

int method_code(const result& r) noexcept {
  switch (r.state) {
    case status::ok:
      break;
    case status::no_convergence:  // never negated, as TETRA's
      return r.how == method::quadrature ? 1 : 0;
    default:
      return 0;
  }
  int code = 0;
  switch (r.how) {
    case method::series:
      code = r.series_terms;
      break;
    case method::quadrature:
      code = 1;
      break;
    case method::closed_form:
      code = 2;
      break;
    case method::empty_diagonal:
    case method::monotone_path:  // never a 2 x 2 result's
      return 3;
    case method::no_association:
      return 4;
    case method::newton:
    case method::maximum_likelihood:
      code = 5;
      break;
  }
  return r.corrected ? -code : code;
}

status check(const options& o) noexcept { return *check_message(o) ? status::bad_options : status::ok; }

const char* check_message(const options& o) noexcept {
  if (o.zero_cell_value) {
    if (o.zero_cells != zero_cells::replace)
      return "zero_cell_value applies only with zero_cells replace";
    const double v = *o.zero_cell_value;
    if (!(std::isfinite(v) && v > 0.0)) return "zero_cell_value must be positive and finite";
  }
  return "";
}

}  // namespace tetrachoric
