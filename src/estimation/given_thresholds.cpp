// SYNOPSIS
//   root_result likelihood_root(a, b, c, d, h, k);
//
// DESCRIPTION
//   Maximum likelihood of the tetrachoric correlation with both thresholds
//   fixed: Newton's method on the score, safeguarded by a bracket.

#include "estimation/given_thresholds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/bivariate_normal.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr int kMaxIterations = 100;
constexpr double kStepTolerance = 1e-9;  // relative to 1 - |rho|

// d/drho log phi2(h, k; rho) = (rho (1 - rho^2) + hk (1 - rho^2) - rho Q) / (1 - rho^2)^2.
double log_density_slope(double h, double k, double rho) {
  const double as = (1.0 - rho) * (1.0 + rho);
  const double q = h * h - 2.0 * rho * h * k + k * k;
  return (rho + h * k) / as - rho * q / (as * as);
}

}  // namespace

root_result likelihood_root(double a, double b, double c, double d, double h, double k) noexcept {
  double lo = -1.0, hi = 1.0;
  double rho = std::clamp(pearson_start(a, b, c, d), -0.999, 0.999);
  if (!std::isfinite(rho)) rho = 0.0;
  for (int i = 1; i <= kMaxIterations; ++i) {
    const model_cells p = model_cells_at(h, k, rho);
    const double density = bivariate_density(h, k, rho);
    const double ratio = a / p.a - b / p.b - c / p.c + d / p.d;
    const double score = density * ratio;
    if (score == 0.0) return {std::fabs(rho) < 1.0, rho, i, complement_after(rho, 0.0)};
    if (score > 0.0)
      lo = rho;
    else
      hi = rho;
    const double curvature = log_density_slope(h, k, rho) * score -
                             density * density *
                                 (a / (p.a * p.a) + b / (p.b * p.b) + c / (p.c * p.c) +
                                  d / (p.d * p.d));
    const double step = -score / curvature;
    double next = rho + step;
    if (next == rho)  // below half an ulp
      return {std::fabs(rho) < 1.0, rho, i, complement_after(rho, step)};
    const bool newton = curvature < 0.0 && std::isfinite(next) && next > lo && next < hi;
    if (!newton) next = 0.5 * (lo + hi);
    if ((newton && std::fabs(next - rho) <= kStepTolerance * (1.0 - std::fabs(rho))) ||
        hi - lo <= 4.0 * std::numeric_limits<double>::epsilon())
      return {std::fabs(next) < 1.0, next, i,
              newton ? complement_after(rho, step) : 1.0 - std::fabs(next)};
    rho = next;
  }
  return {false, 0.0, kMaxIterations};
}

}  // namespace tetrachoric::inline v2::detail
