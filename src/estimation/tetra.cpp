// SYNOPSIS
//   arithmetic_error tetra(a, b, c, d, outputs, observer, context);
//   void TETRA(a, b, c, d, r, sd_r, sd_zero, method_code, fault);
//
// DESCRIPTION
//   The tetrachoric correlation of a 2 x 2 table: the correlation of a
//   standard bivariate normal pair, cut at the normal quantiles of the
//   margins, for which the model's probability of a cell equals its observed
//   proportion.  Empty cells get the half-unit correction; tables with an
//   empty diagonal or without association are settled without iterating;
//   symmetric tables have a closed form.  Otherwise Newton's method on the
//   truncated tetrachoric series runs from Yule's coefficient of colligation
//   while the estimate is at most 0.95, and the secant method on the
//   Gauss-Legendre quadrature of the neighbouring cell above that, one count
//   of failed convergence tests (NITER) serving both.  Every real constant
//   is the single-precision value nearest to its decimal value, widened to
//   double.
//
//   Two endings of the secant phase are failures, not estimates: a secant
//   through two equal probabilities (the quadrature is exactly 0 at both
//   points, every point below its cut) has no next point, and an estimate
//   that the clamp holds at 0 twice in a row has stalled at the bound
//   without meeting the tolerance.  Both give fault 1, as non-convergence.
//
//   An arithmetic fault stops the work at the statement that met it, and
//   tetra returns it; the classic TETRA, built on estimate, ends the run
//   with it through the fault handler.

#include "estimation/tetra.h"

#include <cmath>

#include "estimation/cell_probabilities.h"
#include "estimation/floating_point_check.h"
#include "estimation/standard_errors.h"
#include "estimation/widened_constants.h"
#include "tetrachoric/classic.hpp"
#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

namespace line = fault_line;

constexpr double kShift = 0.5;                        // the half-unit correction
constexpr double kSwitch = 0.949999988079071;         // 0.95f widened: series up to here
constexpr double kTolerance = 9.999999974752427e-07;  // 1e-6f widened, on the probability
constexpr std::int32_t NITER = 25;                    // failed convergence tests allowed
static_assert(kSwitch == double(0.95f));
static_assert(kTolerance == double(1e-6f));

// Keeps the working estimate in [0, cap], the upper bound first.
double clamped(double rho) {
  if (rho > kFloatCap) rho = kFloatCap;
  if (rho < 0.0) rho = 0.0;
  return rho;
}

struct oriented_table {
  double p_cell;  // first cell of the oriented table, the series' target
  double p_off;   // second cell of its first row, the quadrature's target
  double p_row;
  double p_col;
  double x_col;
  double x_row;
  double density_zero;
};

struct iteration_result {
  bool converged;
  double rho;
  std::int32_t method_code;  // the code before the sign of the correction
};

// Newton's method on the series, then the secant method on the quadrature,
// from Yule's coefficient of colligation.
arithmetic_error iterate(const oriented_table& t, const double& ad, const double& bc,
                         estimate_observer observer, void* context, iteration_result& result) {
  auto report = [&](double rho) {
    if (observer != nullptr) observer(context, rho);
  };
  double root_ad, root_bc;
  if (const arithmetic_error e = checked_sqrt(ad, line::kInitialRoots, root_ad)) return e;
  if (const arithmetic_error e = checked_sqrt(bc, line::kInitialRoots, root_bc)) return e;
  const double q = root_ad - root_bc;
  double rho = q * q / std::fabs(ad - bc);
  if (const arithmetic_error e = check_arithmetic(line::kInitialEstimate, rho)) return e;
  // Yule's coefficient lies in [0, 1].  At 1 (a cell adjusted to exactly 0,
  // or b'c' lost against a'd' in rounding) the quadrature would divide by
  // sqrt(1 - rho^2) = 0, so it starts from the cap instead; values below 1
  // are used as they are, above the cap too.
  if (rho >= 1.0) rho = kFloatCap;
  report(rho);
  std::int32_t iteration = 0;

  // Newton's method on the series while the estimate is at most 0.95.
  double rho_prev = 0.0;
  double p_sum = 0.0;
  while (!(rho > kSwitch)) {
    series_result s;
    if (const arithmetic_error e =
            series_probability(rho, t.x_col, t.x_row, t.p_row, t.p_col, t.density_zero, s))
      return e;
    p_sum = s.p_sum;
    if (!(std::fabs(p_sum - t.p_cell) > kTolerance)) {
      result = {true, rho, static_cast<std::int32_t>(s.k)};
      return kNoError;
    }
    if (++iteration >= NITER) {
      result = {false, 0.0, 0};
      return kNoError;
    }
    const double step = (p_sum - t.p_cell) / s.dp_sum;
    if (const arithmetic_error e = check_arithmetic(line::kNewtonStep, step)) return e;
    rho_prev = rho;
    rho = rho - step;
    if (iteration == 1) rho = 0.5 * step + rho;  // the first correction is half a step
    rho = clamped(rho);
    report(rho);
  }

  // The secant method on the quadrature, from the last series point or, when
  // the series was never evaluated, from the exact value at correlation 0.
  if (iteration == 0) {
    p_sum = t.p_row * t.p_col;
    rho_prev = 0.0;
  }
  double p_prev = t.p_row - p_sum;
  if (const arithmetic_error e = check_arithmetic(line::kQuadratureEntry, p_prev)) return e;
  for (;;) {
    double p_quad;
    if (const arithmetic_error e = quadrature_probability(rho, t.x_col, t.x_row, p_quad)) return e;
    if (!(std::fabs(t.p_off - p_quad) > kTolerance)) {
      result = {true, rho, 1};
      return kNoError;
    }
    if (++iteration >= NITER) {
      result = {false, 0.0, 1};
      return kNoError;
    }
    const double divisor = p_prev - p_quad;
    if (divisor == 0.0) {  // no secant through equal values
      result = {false, 0.0, 1};
      return kNoError;
    }
    double rho_new = ((t.p_off - p_quad) * rho_prev - (t.p_off - p_prev) * rho) / divisor;
    if (const arithmetic_error e = check_arithmetic(line::kSecantStep, rho_new)) return e;
    rho_new = clamped(rho_new);
    rho_prev = rho;
    rho = rho_new;
    p_prev = p_quad;
    report(rho);
    // The clamp gave the same value twice: an end at the cap stands, an end
    // at 0 has not met the tolerance and is a failure.
    if (rho == rho_prev) {
      result = {rho != 0.0, rho != 0.0 ? rho : 0.0, 1};
      return kNoError;
    }
  }
}

}  // namespace

arithmetic_error tetra(const double& a, const double& b, const double& c, const double& d,
                       tetra_outputs& out, estimate_observer observer, void* context) noexcept {
  out = {0.0, 0.0, 0.0, 0, 0};

  // A NaN or an infinite cell can only come from a fault before the call.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d))
    return {kInvalidOperation, line::kCells};
  if (a < 0.0 || b < 0.0 || c < 0.0 || d < 0.0) {
    out.fault = 2;
    return kNoError;
  }

  std::int32_t zero_pattern = 1;
  if (a == 0.0 || d == 0.0) zero_pattern = 2;
  if (b == 0.0 || c == 0.0) zero_pattern += 2;
  double shift = 0.0;
  double r = 0.0;
  std::int32_t method_code = 0;
  switch (zero_pattern) {
    case 4:  // an empty cell on each diagonal: an empty row or column
      out.fault = 2;
      return kNoError;
    case 2:  // a or d empty: that diagonal gains half a unit
      shift = kShift;
      if (a == 0.0 && d == 0.0) r = -1.0;
      break;
    case 3:  // b or c empty
      shift = -kShift;
      if (b == 0.0 && c == 0.0) r = 1.0;
      break;
    default:
      break;
  }
  if (r != 0.0) method_code = 3;

  // The shift keeps every margin and the total of the table as entered.
  const double a_adj = a + shift;
  const double b_adj = b - shift;
  const double c_adj = c - shift;
  const double d_adj = d + shift;
  const double n = a_adj + b_adj + c_adj + d_adj;
  if (const arithmetic_error e = check_arithmetic(line::kTotal, n)) return e;

  // Orient the table so that its association is not negative.
  const double ad = a_adj * d_adj;
  const double bc = b_adj * c_adj;
  const double det = ad - bc;
  if (const arithmetic_error e = check_arithmetic(line::kAssociation, ad, bc, det)) return e;
  oriented_table t{};
  std::int32_t orientation = 1;
  if (det < 0.0) {
    orientation = 2;  // columns exchanged
    t.p_cell = b_adj / n;
    t.p_col = (b_adj + d_adj) / n;
    t.p_off = a_adj / n;
  } else {
    if (det == 0.0) method_code = 4;  // no association
    t.p_cell = a_adj / n;
    t.p_col = (a_adj + c_adj) / n;
    t.p_off = b_adj / n;
  }
  t.p_row = (a_adj + b_adj) / n;
  if (const arithmetic_error e =
          check_arithmetic(line::kProportions, t.p_cell, t.p_col, t.p_off, t.p_row))
    return e;

  // Both margins are those of the table as entered and none is empty, so
  // PPND's fault code cannot be set.
  std::int32_t ppnd_fault = 0;
  t.x_col = PPND(t.p_col, ppnd_fault);
  t.x_row = PPND(t.p_row, ppnd_fault);
  t.density_zero = std::exp(0.5 * (-t.x_row * t.x_row - t.x_col * t.x_col)) / kFloatTwoPi;
  if (const arithmetic_error e =
          check_arithmetic(line::kThresholds, t.x_col, t.x_row, t.density_zero))
    return e;

  // Tables settled above (method_code 3 or 4) get only sd_zero.
  double sd_r = 0.0;
  if (r == 0.0 && method_code <= 0) {
    double rho;
    if (a == d && b == c) {
      rho = -std::cos(kFloatTwoPi * t.p_cell);  // symmetric table, closed form
      if (const arithmetic_error e = check_arithmetic(line::kClosedForm, rho)) return e;
      method_code = 2;
    } else {
      iteration_result it;
      if (const arithmetic_error e = iterate(t, ad, bc, observer, context, it)) return e;
      method_code = it.method_code;
      if (!it.converged) {
        out.method_code = method_code;
        out.fault = 1;
        return kNoError;
      }
      rho = it.rho;
    }
    r = rho;
    if (zero_pattern > 1) method_code = -method_code;
    double x_col = t.x_col;
    if (orientation == 2) {  // back to the table as entered
      r = -r;
      x_col = -x_col;
    }
    if (const arithmetic_error e =
            standard_error_of_r(a_adj, b_adj, c_adj, d_adj, n, r, x_col, t.x_row, sd_r))
      return e;
  }
  double sd_zero;
  if (const arithmetic_error e =
          standard_error_at_zero(a_adj, b_adj, c_adj, d_adj, n, t.density_zero, sd_zero))
    return e;
  if (r == 0.0) sd_r = sd_zero;
  out = {r, sd_r, sd_zero, method_code, 0};
  return kNoError;
}

}  // namespace tetrachoric::inline v2::detail

namespace tetrachoric::inline v2 {

void TETRA(const double& a, const double& b, const double& c, const double& d, double& r,
           double& sd_r, double& sd_zero, std::int32_t& method_code, std::int32_t& fault) {
  const result res = estimate(table{a, b, c, d}, options{algorithm::classic});
  // Release 1.0's outputs: 0 where there is no estimate.
  const bool ok = res.state == status::ok;
  r = ok ? res.r : 0.0;
  sd_r = ok ? res.se : 0.0;
  sd_zero = ok ? res.se_at_zero : 0.0;
  method_code = tetrachoric::method_code(res);
  switch (res.state) {
    case status::ok:
      fault = 0;
      break;
    case status::no_convergence:
      fault = 1;
      break;
    case status::bad_table:
      fault = 2;
      break;
    default:
      arithmetic_fault(detail::error_number_of(res.state), detail::fault_line::kRoutine,
                       res.statement);
  }
}

}  // namespace tetrachoric
