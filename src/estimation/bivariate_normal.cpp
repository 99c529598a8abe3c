// SYNOPSIS
//   double bivariate_normal(double h, double k, double rho);
//   double bivariate_density(double h, double k, double rho);
//   model_cells model_cells_at(double h, double k, double rho);
//
// DESCRIPTION
//   The orthant probability U(h, k; r) = P(X > h, Y > k) by Genz's BVND,
//   which refines Drezner and Wesolowsky's method:
//     |r| < 0.925  Plackett's identity in the substitution rho = sin t,
//                  U = U(h, k; 0) + (1 / 2 pi) int_0^asin r exp(...) dt,
//                  Gauss-Legendre with 6 (|r| < 0.3), 12 (|r| < 0.75) or
//                  20 points;
//     |r| >= 0.925 the same identity integrated from the end r = +-1,
//                  U = U(h, k; +-1) -+ int_{|r|}^1, in x = sqrt(1 - rho^2),
//                  with the singular part of the integrand at x = 0 (its
//                  first terms in x^2) integrated in closed form and the
//                  rest by 20-point Gauss-Legendre.
//   Genz's aim is absolute accuracy.  For relative accuracy every result
//   here is a sum of positive terms, never a small difference of large
//   ones.  Integrating up from rho = -1 adds a positive integral to
//   U(h, k; -1) = P(h < X < -k), and integrating up from 0 adds one to
//   U(h, k; 0) = Phi(-h) Phi(-k); only the integral down from +1,
//   U = Phi(-max(h, k)) - I, subtracts.  So:
//     r >= 0  up from 0 below 0.925; above, down from 1, unless the result
//             is below 1/8 of Phi(-max(h, k)) (three digits or more lost),
//             when the integral up from 0 is taken instead, on 20 points
//             in each of two halves of the interval;
//     r < 0   up from 0 while the result keeps 1/8 of Phi(-h) Phi(-k)
//             (above -0.925), otherwise up from -1: the density in
//             w = 1 / (1 + rho) on pieces that follow its exponent, or
//             where those do not end (h + k near 0), Genz's branch below
//             -0.925 and Plackett's integral above.
//   The normal integrals are Cody's (normal/normal_integral.h).
//
// REFERENCE
//   Drezner, Z. and Wesolowsky, G. O. (1990).  On the computation of the
//   bivariate normal integral.  Journal of Statistical Computation and
//   Simulation, 35, 101-107.
//   Genz, A. (2004).  Numerical computation of rectangular bivariate and
//   trivariate normal and t probabilities.  Statistics and Computing, 14,
//   251-260.

#include "estimation/bivariate_normal.h"
#include "estimation/gauss_legendre.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSqrtTwoPi = 2.506628274631000502415765284811;  // sqrt(2 pi), not in <numbers>
constexpr double kHighCorrelation = 0.925;  // Genz's switch to the integral from +-1
constexpr double kLostDigits = 0.125;       // a difference below this share of its
                                            // leading term has lost three digits

// Gauss-Legendre nodes on [-1, 0) and weights, 6, 12 and 20 points
// (the other half of each rule by symmetry).
struct rule {
  int half;
  const double* w;
  const double* x;
};
constexpr double kW6[3] = {1.7132449237917035e-1, 3.6076157304813861e-1, 4.6791393457269105e-1};
constexpr double kX6[3] = {-9.3246951420315203e-1, -6.6120938646626451e-1,
                           -2.3861918608319691e-1};
constexpr double kW12[6] = {4.7175336386511827e-2, 1.0693932599531843e-1, 1.6007832854334623e-1,
                            2.0316742672306592e-1, 2.3349253653835481e-1, 2.4914704581340279e-1};
constexpr double kX12[6] = {-9.8156063424671925e-1, -9.0411725637047486e-1,
                            -7.6990267419430469e-1, -5.8731795428661745e-1,
                            -3.6783149899818019e-1, -1.2523340851146892e-1};
constexpr rule kRule6{3, kW6, kX6};
constexpr rule kRule12{6, kW12, kX12};
constexpr rule kRule20{10, kW20, kX20};

// h^2 - 2 s h k + k^2, written so that no two large terms cancel.
double quadratic_form(double h, double k, double s) {
  const double hk = h * k;
  if (s * hk >= 0.0) return (h - k) * (h - k) + 2.0 * hk * (1.0 - s);
  return (h + k) * (h + k) - 2.0 * hk * (1.0 + s);
}

// The exponent of Plackett's integrand, -Q(sin t) / (2 cos^2 t).
double plackett_exponent(double h, double k, double s) {
  const double c2 = (1.0 - s) * (1.0 + s);
  return c2 > 0.0 ? -0.5 * quadratic_form(h, k, s) / c2 : -HUGE_VAL;
}

// The sines sin(mid + half x) of a rule's nodes on [t0, t1], in the order
// the sum takes them.
void fill_sines(double t0, double t1, const rule& g, double* sines) {
  const double half = 0.5 * (t1 - t0);
  const double mid = 0.5 * (t1 + t0);
  for (int i = 0; i < g.half; ++i) {
    sines[2 * i] = std::sin(mid + half * g.x[i]);
    sines[2 * i + 1] = std::sin(mid - half * g.x[i]);
  }
}

// (1 / 2 pi) int_{t0}^{t1} exp(-Q(sin t) / (2 cos^2 t)) dt, Q the
// quadratic form, on one Gauss-Legendre rule; the sines from `nodes` when
// it holds them for this span and rule.
double gauss_legendre(double h, double k, double t0, double t1, const rule& g,
                      plackett_nodes* nodes = nullptr) {
  double own[20];
  const double* sines = nodes != nullptr ? nodes->sines(t0, t1, g.x, g.half) : nullptr;
  if (sines == nullptr) {
    fill_sines(t0, t1, g, own);
    sines = own;
  }
  const double half = 0.5 * (t1 - t0);
  double sum = 0.0;
  for (int i = 0; i < g.half; ++i) {
    sum += g.w[i] * std::exp(plackett_exponent(h, k, sines[2 * i]));
    sum += g.w[i] * std::exp(plackett_exponent(h, k, sines[2 * i + 1]));
  }
  return sum * half / kTwoPi;
}

// Pieces of 20 points each for a span of t over which the exponent runs
// from f0 to f1: few enough that the exponent changes by at most 12 on each
// (the rule's error for exp(6 x) on [-1, 1] is below 1e-19 of the
// integral), and each no wider than 2.5 / sqrt(1 + |f|), the scale on which
// the curvature of 1 / cos^2 t in the exponent shows (found by comparing
// with 64 pieces over h, k in [-6.5, 6.5], |r| < 0.925: worst 1.4e-14).
int pieces_for(double width, double f0, double f1) {
  const double by_change = std::fabs(f1 - f0) / 12.0;
  const double by_size = width * std::sqrt(1.0 + std::max(std::fabs(f0), std::fabs(f1))) / 2.5;
  // Clamped as a double: far out the count is beyond an int, or infinite.
  const double pieces = std::ceil(std::max(by_change, by_size));
  return pieces >= 32.0 ? 32 : pieces >= 1.0 ? static_cast<int>(pieces) : 1;
}

// The integral over [t0, t1] on such pieces.  The exponent is sampled at
// 9 points; each of the 8 spans gets its own pieces, and the spans that
// stay below e^-46 (1e-20) of the largest sample are left out (near
// t = +-pi/2 the exponent falls to -infinity).
double piecewise(double h, double k, double t0, double t1) {
  constexpr int kSpans = 8;
  constexpr double kDrop = 46.0;
  double f[kSpans + 1];
  double top = -HUGE_VAL;
  for (int j = 0; j <= kSpans; ++j) {
    f[j] = plackett_exponent(h, k, std::sin(t0 + (t1 - t0) * j / kSpans));
    top = std::max(top, f[j]);
  }
  const double floor = top - 2.0 * kDrop;  // stands in for -infinity
  double sum = 0.0;
  for (int j = 0; j < kSpans; ++j) {
    const double lo_f = std::max(f[j], floor);
    const double hi_f = std::max(f[j + 1], floor);
    if (std::max(lo_f, hi_f) < top - kDrop) continue;
    const double a = t0 + (t1 - t0) * j / kSpans;
    const double span = (t1 - t0) / kSpans;
    const int pieces = pieces_for(span, lo_f, hi_f);
    const double w = span / pieces;
    for (int i = 0; i < pieces; ++i)
      sum += gauss_legendre(h, k, a + i * w, a + (i + 1) * w, kRule20);
  }
  return sum;
}

// Genz's rules (6 points for |r| < 0.3, 12 below 0.75, 20 above) keep
// relative accuracy only while (h^2 + k^2) / 2, the size of the exponent,
// is small: 6 points below 1, 12 below 2 (relative error below 1.2e-14).
// Otherwise 20 points on as many pieces as the exponent needs.
double plackett_integral(double h, double k, double t0, double t1, plackett_nodes* nodes) {
  const double s0 = nodes != nullptr ? nodes->sine(t0) : std::sin(t0);
  const double s1 = nodes != nullptr ? nodes->sine(t1) : std::sin(t1);
  const double r = std::max(std::fabs(s0), std::fabs(s1));
  if (r > kHighCorrelation) return piecewise(h, k, t0, t1);
  const double size = 0.5 * (h * h + k * k);
  if (r < 0.3 && size < 1.0) return gauss_legendre(h, k, t0, t1, kRule6, nodes);
  if (r < 0.75 && size < 2.0) return gauss_legendre(h, k, t0, t1, kRule12, nodes);
  const double f0 = plackett_exponent(h, k, s0);
  const double f1 = plackett_exponent(h, k, s1);
  const int pieces = pieces_for(t1 - t0, f0, f1);
  if (pieces == 1) return gauss_legendre(h, k, t0, t1, kRule20, nodes);
  const double w = (t1 - t0) / pieces;
  double sum = 0.0;
  for (int i = 0; i < pieces; ++i) sum += gauss_legendre(h, k, t0 + i * w, t0 + (i + 1) * w, kRule20);
  return sum;
}

// int_{-1}^{r} phi2(h, k; rho) drho for -1 < r < 0, in w = 1 / (1 + rho):
// the density's exponent becomes
//   f(w) = -((h + k)^2 w^2 - 2 hk w) / (2 (2 w - 1)),
// nearly linear in w far out (-(h + k)^2 w / 4), decreasing when hk > 0
// and rising to one maximum first when hk < 0; and
//   phi2 drho = exp(f) / (2 pi w sqrt(2 w - 1)) dw.
// From w = 1 / (1 + r) the pieces follow the slope so that f changes by
// about 10 on each (20 points integrate exp(5 x) on [-1, 1] to 1e-31; 16
// left errors of 1e-13 in the random comparisons), until it is 46 (1e-20)
// below its largest value and falling.  No piece is wider than its
// distance from w = 1/2 (rho = 1), where f and 1 / sqrt(2 w - 1) are
// singular: nearer, the rule would converge slowly.  NaN when 24 pieces
// do not get there (h + k near 0, where the density decays slowly).
double up_from_minus_one_in_w(double h, double k, double r) {
  const double s = (h + k) * (h + k);
  const double hk = h * k;
  auto exponent = [&](double w) { return -(s * w - 2.0 * hk) * w / (2.0 * (2.0 * w - 1.0)); };
  auto slope = [&](double w) {
    const double d = 2.0 * w - 1.0;
    return -(s * w * (w - 1.0) + hk) / (d * d);
  };
  const rule& g = kRule20;
  double w = 1.0 / (1.0 + r);
  double top = exponent(w);
  double sum = 0.0;
  for (int piece = 0; piece < 24; ++piece) {
    const double f = exponent(w);
    const double df = slope(w);
    top = std::max(top, f);
    if (f < top - 46.0 && df < 0.0) return sum / kTwoPi;
    const double next = w + std::min(10.0 / std::max(std::fabs(df), 1e-300), w - 0.5);
    const double half = 0.5 * (next - w), mid = 0.5 * (next + w);
    for (int i = 0; i < g.half; ++i) {
      for (const double x : {g.x[i], -g.x[i]}) {
        const double v = mid + half * x;
        sum += g.w[i] * half * std::exp(exponent(v)) / (v * std::sqrt(2.0 * v - 1.0));
      }
    }
    w = next;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Genz's integral of the density over rho from |r| to 1 at (h, k), for
// 0 < |r| < 1 (the caller has already negated k when r < 0).
double down_from_one(double h, double k, double r) {
  const double hk = h * k;
  const double as = (1.0 - r) * (1.0 + r);
  double a = std::sqrt(as);
  const double bs = (h - k) * (h - k);
  const double c = (4.0 - hk) / 8.0;
  const double d = (12.0 - hk) / 16.0;
  double sum = a * std::exp(-(bs / as + hk) / 2.0) *
               (1.0 - c * (bs - as) * (1.0 - d * bs / 5.0) / 3.0 + c * d * as * as / 5.0);
  if (hk > -160.0) {  // below, exp(-hk / 2) overflows and the term is negligible
    const double b = std::sqrt(bs);
    sum -= std::exp(-hk / 2.0) * kSqrtTwoPi * normal_upper(b / a) * b *
           (1.0 - c * bs * (1.0 - d * bs / 5.0) / 3.0);
  }
  a /= 2.0;
  const rule& g = kRule20;
  for (int i = 0; i < g.half; ++i) {
    double xs = a * (g.x[i] + 1.0);
    xs *= xs;
    double rs = std::sqrt(1.0 - xs);
    sum += a * g.w[i] *
           (std::exp(-bs / (2.0 * xs) - hk / (1.0 + rs)) / rs -
            std::exp(-(bs / xs + hk) / 2.0) * (1.0 + c * xs * (1.0 + d * xs)));
    xs = as * (1.0 - g.x[i]) * (1.0 - g.x[i]) / 4.0;
    rs = std::sqrt(1.0 - xs);
    sum += a * g.w[i] * std::exp(-(bs / xs + hk) / 2.0) *
           (std::exp(-hk * xs / (2.0 * (1.0 + rs) * (1.0 + rs))) / rs -
            (1.0 + c * xs * (1.0 + d * xs)));
  }
  return sum / kTwoPi;
}

// Phi(-h) and Phi(-k), the caller's when it has them.
struct upper_tails {
  double h, k;
  upper_tails(double x, double y, const lower_tails* of_negated)
      : h(of_negated ? of_negated->h : normal_upper(x)), k(of_negated ? of_negated->k : normal_upper(y)) {}
  double of_larger(double x, double y) const { return x >= y ? h : k; }  // normal_upper(max(x, y))
};

double arcsine(double r, plackett_nodes* nodes) {
  return nodes != nullptr ? nodes->arcsine(r) : std::asin(r);
}

// P(X > h, Y > k).
double upper_orthant(double h, double k, double r, plackett_nodes* nodes, const upper_tails& q) {
  if (r >= 1.0) return q.of_larger(h, k);
  if (r <= -1.0) return normal_between(h, -k);
  const double independent = q.h * q.k;
  if (r >= 0.0) {
    if (r >= kHighCorrelation) {
      const double lead = q.of_larger(h, k);
      const double u = lead - down_from_one(h, k, r);
      if (u >= kLostDigits * lead) return u;
    }
    return independent + plackett_integral(h, k, 0.0, arcsine(r, nodes), nodes);
  }
  if (r > -kHighCorrelation) {
    const double u = independent - plackett_integral(h, k, arcsine(r, nodes), 0.0, nodes);
    if (u >= kLostDigits * independent) return u;
  }
  // Up from rho = -1, where U = P(h < X < -k): the density integrated in
  // w, also below -0.925, where Genz's integral from the end, accurate
  // beside P(h < X < -k) only, is 1e-3 off a far orthant that has nothing
  // beside it (U(4, 3.5; -0.95) = 6.2e-127).
  const double between = normal_between(h, -k);
  const double in_w = up_from_minus_one_in_w(h, k, r);
  if (!std::isnan(in_w)) return between + in_w;
  if (r <= -kHighCorrelation) return between + down_from_one(h, -k, -r);
  return between + plackett_integral(h, k, -0.5 * std::numbers::pi, arcsine(r, nodes), nullptr);
}

// Genz's BVND as published: absolute accuracy (about 1e-15), not relative.
// `rough`: the 6-point rule up to |r| = 0.75, where Genz takes 12.
double genz_orthant(double h, double k, double r, plackett_nodes* nodes, const upper_tails& q,
                    bool rough = false) {
  if (r >= 1.0) return q.of_larger(h, k);
  if (r <= -1.0) return normal_between(h, -k);
  const double a = std::fabs(r);
  if (a < kHighCorrelation) {
    const rule& g = a < (rough ? 0.75 : 0.3) ? kRule6 : a < 0.75 ? kRule12 : kRule20;
    const double t = arcsine(r, nodes);
    const double integral =
        r >= 0.0 ? gauss_legendre(h, k, 0.0, t, g, nodes) : -gauss_legendre(h, k, t, 0.0, g, nodes);
    return q.h * q.k + integral;
  }
  if (r > 0.0) return q.of_larger(h, k) - down_from_one(h, k, r);
  return normal_between(h, -k) + down_from_one(h, -k, -r);
}

}  // namespace

const double* plackett_nodes::sines(double t0, double t1, const double* rule_nodes,
                                    int half) noexcept {
  for (int e = 0; e < used_; ++e)
    if (entries_[e].nodes == rule_nodes && entries_[e].t0 == t0 && entries_[e].t1 == t1)
      return entries_[e].sines;
  if (used_ == kEntries) return nullptr;
  entry& e = entries_[used_++];
  e.t0 = t0;
  e.t1 = t1;
  e.nodes = rule_nodes;
  // The span of -rho, [-t1, -t0], has the nodes of rho's negated, in the
  // other order of each pair (sin is odd, and so is the rounding of the
  // nodes mid +- half x).
  for (int m = 0; m + 1 < used_; ++m) {
    const entry& mirror = entries_[m];
    if (mirror.nodes == rule_nodes && mirror.t0 == -t1 && mirror.t1 == -t0) {
      for (int i = 0; i < half; ++i) {
        e.sines[2 * i] = -mirror.sines[2 * i + 1];
        e.sines[2 * i + 1] = -mirror.sines[2 * i];
      }
      return e.sines;
    }
  }
  fill_sines(t0, t1, half == kRule6.half ? kRule6 : half == kRule12.half ? kRule12 : kRule20,
             e.sines);
  return e.sines;
}

namespace {

// NaN, and the orthants with an infinite bound, which need no integral:
// true, with the value in `out`.
bool at_an_edge(double h, double k, double rho, double& out) {
  if (std::isnan(h) || std::isnan(k) || std::isnan(rho))
    out = std::numeric_limits<double>::quiet_NaN();
  else if (h == -HUGE_VAL || k == -HUGE_VAL)
    out = 0.0;
  else if (h == HUGE_VAL)
    out = normal_lower(k);
  else if (k == HUGE_VAL)
    out = normal_lower(h);
  else
    return false;
  return true;
}

}  // namespace

double plackett_nodes::asin_of(double x) noexcept { return std::asin(x); }
double plackett_nodes::sin_of(double x) noexcept { return std::sin(x); }

double bivariate_normal_absolute(double h, double k, double rho, plackett_nodes* nodes,
                                 const lower_tails* tails) noexcept {
  if (double edge; at_an_edge(h, k, rho, edge)) return edge;
  return std::max(0.0, genz_orthant(-h, -k, rho, nodes, upper_tails(-h, -k, tails)));
}

double bivariate_normal_rough(double h, double k, double rho, plackett_nodes* nodes,
                              const lower_tails* tails) noexcept {
  if (double edge; at_an_edge(h, k, rho, edge)) return edge;
  return std::max(0.0, genz_orthant(-h, -k, rho, nodes, upper_tails(-h, -k, tails), true));
}

double bivariate_normal(double h, double k, double rho, plackett_nodes* nodes,
                        const lower_tails* tails) noexcept {
  if (double edge; at_an_edge(h, k, rho, edge)) return edge;
  return std::max(0.0, upper_orthant(-h, -k, rho, nodes, upper_tails(-h, -k, tails)));
}

double bivariate_density(double h, double k, double rho) noexcept {
  return density_at_rho(rho)(h, k);
}

density_at_rho::density_at_rho(double rho) noexcept
    : rho_(rho), as_((1.0 - rho) * (1.0 + rho)), scale_(kTwoPi * std::sqrt(as_ > 0.0 ? as_ : 0.0)) {}

double density_at_rho::operator()(double h, double k) const noexcept {
  if (!(as_ > 0.0)) {  // |rho| = 1: all the mass on a line
    const bool on_line = rho_ > 0.0 ? h == k : h == -k;
    return on_line ? HUGE_VAL : 0.0;
  }
  return std::exp(-0.5 * quadratic_form(h, k, rho_) / as_) / scale_;
}

model_cells model_cells_at(double h, double k, double rho) noexcept {
  return {bivariate_normal(h, k, rho), bivariate_normal(h, -k, -rho),
          bivariate_normal(-h, k, -rho), bivariate_normal(-h, -k, rho)};
}

}  // namespace tetrachoric::inline v2::detail
