// SYNOPSIS
//   double delta_method_se(a, b, c, d, n, r, h, k);
//   double se_at_zero_of(a, b, c, d, n, h, k);
//   double fisher_se(n, h, k, rho);
//
// DESCRIPTION
//   The standard errors of the exact algorithm: the classic algorithm's
//   formulas with the exact root, the exact thresholds and Cody's normal
//   integral in place of AS 66, and the Fisher information of the
//   given-threshold likelihood.

#include "estimation/exact_errors.h"

#include <cmath>

#include "estimation/bivariate_normal.h"
#include "normal/normal_integral.h"

namespace tetrachoric {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Phi(z) - 1/2 without the cancellation of a difference.
double centred(double z) { return z >= 0.0 ? normal_between(0.0, z) : -normal_between(z, 0.0); }

// h^2 - 2 r h k + k^2 without cancelling large terms.
double quadratic(double h, double k, double r) {
  const double hk = h * k;
  if (r * hk >= 0.0) return (h - k) * (h - k) + 2.0 * hk * (1.0 - r);
  return (h + k) * (h + k) - 2.0 * hk * (1.0 + r);
}

}  // namespace

double delta_method_se(double a, double b, double c, double d, double n, double r, double h,
                       double k) noexcept {
  const double as = (1.0 - r) * (1.0 + r);
  const double root = std::sqrt(as);
  const double u_h = centred((h - r * k) / root);
  const double u_k = centred((k - r * h) / root);
  // The terms cancel heavily when the association is strong (to 1e-8 of
  // their size at totals of 1e9): summed in proportions with the 64-bit
  // significand of long double.
  using wide = long double;
  const wide pa = a / wide(n), pb = b / wide(n), pc = c / wide(n), pd = d / wide(n);
  const wide uh = u_h, uk = u_k;
  const wide sum = (pa + pd) * (pb + pc) / 4 + uh * uh * (pa + pc) * (pb + pd) +
                   uk * uk * (pa + pb) * (pc + pd) + 2 * uh * uk * (pa * pd - pb * pc) +
                   uh * (pc * pd - pa * pb) + uk * (pb * pd - pa * pc);
  const double v = sum > 0 ? static_cast<double>(sum) : 0.0;  // V / n^2
  // log of the density phi2(h, k; r).
  const double log_density = -0.5 * quadratic(h, k, r) / as - std::log(kTwoPi * root);
  return std::exp(0.5 * std::log(v) - 0.5 * std::log(n) - log_density);
}

double se_at_zero_of(double a, double b, double c, double d, double n, double h,
                     double k) noexcept {
  const double root = std::sqrt((a + b) / n * ((c + d) / n) * ((a + c) / n) * ((b + d) / n) / n);
  return root / (normal_density(h) * normal_density(k));
}

double fisher_se(double n, double h, double k, double rho) noexcept {
  const model_cells p = model_cells_at(h, k, rho);
  const double density = bivariate_density(h, k, rho);
  const double sum = 1.0 / p.a + 1.0 / p.b + 1.0 / p.c + 1.0 / p.d;
  return 1.0 / (density * std::sqrt(n * sum));
}

}  // namespace tetrachoric
