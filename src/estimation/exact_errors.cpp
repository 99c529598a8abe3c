// SYNOPSIS
//   double delta_method_se(a, b, c, d, n, r, complement, h, k);
//   double se_at_zero_of(a, b, c, d, n, h, k);
//   double fisher_se(n, h, k, rho, complement);
//
// DESCRIPTION
//   The standard errors of the exact algorithm: the classic algorithm's
//   formulas with the exact root, the exact thresholds and Cody's normal
//   integral in place of AS 66, and the Fisher information of the
//   given-threshold likelihood.

#include "estimation/exact_errors.h"

#include <cmath>
#include <numbers>

#include "estimation/bivariate_normal.h"
#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// |Phi(y) - Phi(x)|, without the cancellation of a difference.
double normal_apart(double x, double y) {
  return x <= y ? normal_between(x, y) : normal_between(y, x);
}

// h^2 - 2 r h k + k^2 as a sum of terms of one sign, (h - k)^2 + 2 hk (1 - r)
// or (h + k)^2 - 2 hk (1 + r), with 1 - |r| = complement.
double quadratic(double h, double k, double r, double complement) {
  const double hk = h * k;
  const double one_minus_r = r >= 0.0 ? complement : 2.0 - complement;
  const double one_plus_r = r >= 0.0 ? 2.0 - complement : complement;
  if (hk >= 0.0) return (h - k) * (h - k) + 2.0 * hk * one_minus_r;
  return (h + k) * (h + k) - 2.0 * hk * one_plus_r;
}

// log phi2(h, k; r), 1 - r^2 from the complement.
double log_density_at(double h, double k, double r, double complement) {
  const double as = complement * (2.0 - complement);
  return -0.5 * quadratic(h, k, r, complement) / as - std::log(kTwoPi * std::sqrt(as));
}

}  // namespace

double delta_method_se(double a, double b, double c, double d, double n, double r,
                       double complement, double h, double k) noexcept {
  const double root = std::sqrt(complement * (2.0 - complement));  // sqrt(1 - r^2)
  // h - r k = (h - k) + (1 - r) k for r >= 0 and (h + k) - (1 + r) k below,
  // so that h = k near r = 1 keeps its digits.
  const double z_h = (r >= 0.0 ? (h - k) + complement * k : (h + k) - complement * k) / root;
  const double z_k = (r >= 0.0 ? (k - h) + complement * h : (k + h) - complement * h) / root;
  // With u_h = Phi(z_h) - 1/2 and u_k = Phi(z_k) - 1/2, V is the sum over
  // the pairs of cells
  //   ab (1/2 - u_h)^2 + ac (1/2 - u_k)^2 + ad (u_h + u_k)^2
  //     + bc (u_h - u_k)^2 + bd (1/2 + u_k)^2 + cd (1/2 + u_h)^2,
  // the same quadratic written as a sum of squares: no term cancels
  // another, and each bracket is a normal area of its own.  The
  // proportions in long double, whose range keeps every product.
  using wide = long double;
  const wide pa = a / wide(n), pb = b / wide(n), pc = c / wide(n), pd = d / wide(n);
  auto squared = [](double x) { return wide(x) * wide(x); };
  const wide sum = pa * pb * squared(normal_upper(z_h)) + pa * pc * squared(normal_upper(z_k)) +
                   pa * pd * squared(normal_apart(-z_k, z_h)) +
                   pb * pc * squared(normal_apart(z_k, z_h)) +
                   pb * pd * squared(normal_lower(z_k)) + pc * pd * squared(normal_lower(z_h));
  const double log_v = static_cast<double>(std::log(sum));  // log(V / n^2)
  return std::exp(0.5 * log_v - 0.5 * std::log(n) - log_density_at(h, k, r, complement));
}

double se_at_zero_of(double a, double b, double c, double d, double n, double h,
                     double k) noexcept {
  const double root = std::sqrt((a + b) / n * ((c + d) / n) * ((a + c) / n) * ((b + d) / n) / n);
  return root / (normal_density(h) * normal_density(k));
}

double fisher_se(double n, double h, double k, double rho, double complement) noexcept {
  // The cells at the double rho, moved to the root rho + e by their
  // derivatives +-phi2: near +-1 the small cells change by many times
  // their rounding over the unit in the last place that separates them.
  model_cells p = model_cells_at(h, k, rho);
  const double e = rho >= 0.0 ? (1.0 - rho) - complement : complement - (1.0 + rho);
  const double shift = bivariate_density(h, k, rho) * e;
  p.a += shift;
  p.b -= shift;
  p.c -= shift;
  p.d += shift;
  const double sum = 1.0 / p.a + 1.0 / p.b + 1.0 / p.c + 1.0 / p.d;
  return std::exp(-log_density_at(h, k, rho, complement) - 0.5 * std::log(n * sum));
}

}  // namespace tetrachoric::inline v2::detail
