// Temporary stand-in for the estimate API until the estimator library
// provides it: TETRA for tables it can estimate, bad_table otherwise.
// Removed when the real implementation is merged.
#include <cmath>
#include <tetrachoric/estimate.hpp>

#include "estimation/tetra.h"
#include "normal/ppnd.h"

namespace tetrachoric {

// Failures are reported only through out.state; the options argument is unnamed, so it has no
// effect on the result.
result estimate(const table& t, const options&) noexcept {
  result out{};
  const double n = t.a + t.b + t.c + t.d;
  // Written as a negated conjunction so that a NaN cell, which fails every comparison, is rejected
  // too. An empty row or column is also refused, which rules out n == 0 before the divisions
  // below.
  if (!(t.a >= 0 && t.b >= 0 && t.c >= 0 && t.d >= 0) || t.a + t.b == 0 || t.c + t.d == 0 ||
      t.a + t.c == 0 || t.b + t.d == 0) {
    out.state = status::bad_table;
    return out;
  }
  std::int32_t code = 0, fault = 0, f1 = 0, f2 = 0;
  TETRA(t.a, t.b, t.c, t.d, out.r, out.se, out.se_at_zero, code, fault);
  out.state = fault == 0 ? status::ok : fault == 1 ? status::no_convergence : status::bad_table;
  // Cells 30, 20, 10, 40 give proportions 50/100 = 0.5 and 40/100 = 0.4.
  out.threshold_row = PPND((t.a + t.b) / n, f1);
  out.threshold_col = PPND((t.a + t.c) / n, f2);
  // The magnitude of code selects the method and its sign marks a correction: -1 gives quadrature
  // with corrected true.
  out.how = code == 1 || code == -1 ? method::quadrature : method::series;
  out.corrected = code < 0;
  return out;
}

// Returns string literals, so the caller never frees them.
const char* to_string(status s) noexcept {
  switch (s) {
    case status::ok: return "ok";
    case status::no_convergence: return "no_convergence";
    case status::bad_table: return "bad_table";
    case status::division_by_zero: return "division_by_zero";
    case status::overflow: return "overflow";
    case status::invalid_operation: return "invalid_operation";
    case status::sqrt_of_negative: return "sqrt_of_negative";
  }
  return "unknown";
}

const char* to_string(method m) noexcept {
  switch (m) {
    case method::series: return "series";
    case method::quadrature: return "quadrature";
    case method::closed_form: return "closed_form";
    case method::empty_diagonal: return "empty_diagonal";
    case method::no_association: return "no_association";
  }
  // Reached by values without a case above.
  return "unknown";
}

}  // namespace tetrachoric
