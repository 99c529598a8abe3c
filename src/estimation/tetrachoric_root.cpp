// SYNOPSIS
//   table_thresholds exact_thresholds(a, b, c, d, n);
//   root_result tetrachoric_root(a, b, c, d, n, h, k);
//   double pearson_start(a, b, c, d);
//   double cross_product_ratio(a, b, c, d);
//   bool products_equal(a, b, c, d);
//
// DESCRIPTION
//   The exact algorithm's root.  Each cell of the model is an orthant
//   probability, a and d increasing in rho, b and c decreasing, with
//   derivative +-phi2(h, k; rho).  The smallest cell is the one whose
//   probability the bivariate normal function gives with the most digits
//   relative to its size, and its logarithm g(rho) = log P(rho) - log p is
//   monotone, with g' = +-phi2 / P, so Newton's method on g converges from
//   any start inside a bracket that the signs of g keep.

#include "estimation/tetrachoric_root.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "estimation/bivariate_normal.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr int kMaxIterations = 100;
constexpr double kStepTolerance = 1e-9;  // relative to 1 - |rho|
constexpr double kNearTolerance = 1e-5;  // the same, for the first iterations

// The quantile of part / n from the smaller side.
double quantile_of(double part, double rest, double n) {
  return part <= rest ? normal_quantile(part / n) : -normal_quantile(rest / n);
}

double pearson_start_of(double a, double b, double c, double d) {
  const double ratio = std::sqrt(cross_product_ratio(a, b, c, d));
  return std::cos(std::numbers::pi / (1.0 + ratio));
}

// Newton's method on g(rho) = log P(rho) - log p in a bracket, P the
// orthant P(X < x, Y < y) at correlation sign * rho, from `rho`.  Stops
// when a step is below `tolerance` (1 - |rho|), or below half a unit in the
// last place, or when the bracket has closed.
template <typename Probability>
root_result newton_root(Probability probability, double x, double y, double sign,
                        double log_target, double rho, double tolerance) {
  double lo = -1.0, hi = 1.0;
  for (int i = 1; i <= kMaxIterations; ++i) {
    const double p = probability(x, y, sign * rho);
    // g rises with sign * rho: where it is below 0 the root lies above.
    const double g = p > 0.0 ? std::log(p) - log_target : -HUGE_VAL;
    if (g == 0.0) return {true, rho, i, complement_after(rho, 0.0)};
    if ((g < 0.0) == (sign > 0.0))
      lo = rho;
    else
      hi = rho;
    const double slope = sign * bivariate_density(x, y, sign * rho) / p;
    const double step = -g / slope;
    double next = rho + step;
    // A step below half a unit in the last place: rho is the root's double,
    // and the step still tells 1 - |root|.
    if (next == rho) return {true, rho, i, complement_after(rho, step)};
    const bool newton = std::isfinite(next) && next > lo && next < hi;
    if (!newton) next = 0.5 * (lo + hi);
    if (newton && std::fabs(next - rho) <= tolerance * (1.0 - std::fabs(rho)))
      return {true, next, i, complement_after(rho, step)};
    if (hi - lo <= 4.0 * std::numeric_limits<double>::epsilon())
      return {true, next, i, newton ? complement_after(rho, step) : 1.0 - std::fabs(next)};
    rho = next;
  }
  return {false, 0.0, kMaxIterations};
}

}  // namespace

table_thresholds exact_thresholds(double a, double b, double c, double d, double n) noexcept {
  return {quantile_of(a + b, c + d, n), quantile_of(a + c, b + d, n)};
}

double pearson_start(double a, double b, double c, double d) noexcept {
  return pearson_start_of(a, b, c, d);
}

double cross_product_ratio(double a, double b, double c, double d) noexcept {
  const double ad = a * d, bc = b * c;
  constexpr double kSmallest = std::numeric_limits<double>::min();
  if (ad >= kSmallest && bc >= kSmallest && ad < HUGE_VAL && bc < HUGE_VAL)
    return ad / bc;
  // A product beyond the range: the significands' products and the
  // exponents apart.
  int ea = 0, eb = 0, ec = 0, ed = 0;
  const double ma = std::frexp(a, &ea), mb = std::frexp(b, &eb);
  const double mc = std::frexp(c, &ec), md = std::frexp(d, &ed);
  return std::ldexp((ma * md) / (mb * mc), (ea + ed) - (eb + ec));
}

bool products_equal(double a, double b, double c, double d) noexcept {
  int ea = 0, eb = 0, ec = 0, ed = 0;
  const double ma = std::frexp(a, &ea), mb = std::frexp(b, &eb);
  const double mc = std::frexp(c, &ec), md = std::frexp(d, &ed);
  // Each product of two significands in [1/2, 1) lies in [1/4, 1): far
  // from either end of the range, and rounded as the whole product would
  // be in a double of unbounded exponent.  Brought to [1/2, 1) by an exact
  // doubling, the two compare with their exponents.
  double p = ma * md, q = mb * mc;
  int ep = ea + ed, eq = eb + ec;
  if (p < 0.5) p *= 2.0, --ep;
  if (q < 0.5) q *= 2.0, --eq;
  return p == q && ep == eq;
}

root_result tetrachoric_root(double a, double b, double c, double d, double n, double h,
                             double k) noexcept {
  // The smallest cell as an orthant P(s_x X < x, s_y Y < y) with
  // correlation sign * rho.
  double cell = a, x = h, y = k, sign = 1.0;
  if (b < cell) cell = b, x = h, y = -k, sign = -1.0;
  if (c < cell) cell = c, x = -h, y = k, sign = -1.0;
  if (d < cell) cell = d, x = -h, y = -k, sign = 1.0;
  const double log_target = std::log(cell / n);
  double start = std::clamp(pearson_start_of(a, b, c, d), -0.999, 0.999);
  if (!std::isfinite(start)) start = 0.0;
  // Near the root on Genz's published method, whose absolute accuracy puts
  // the root within about 1e-6 even for a cell of 1e-9; then on the
  // relative one, for which one or two steps are left.
  const auto absolute = [](double u, double v, double w) { return bivariate_normal_absolute(u, v, w); };
  const auto relative = [](double u, double v, double w) { return bivariate_normal(u, v, w); };
  const root_result near = newton_root(absolute, x, y, sign, log_target, start, kNearTolerance);
  const root_result r = newton_root(relative, x, y, sign, log_target,
                                    near.converged ? near.rho : start, kStepTolerance);
  const int iterations = near.iterations + r.iterations;
  if (!r.converged || !(std::fabs(r.rho) < 1.0)) return {false, 0.0, iterations};
  return {true, r.rho, iterations, r.complement};
}

}  // namespace tetrachoric::inline v2::detail
