// SYNOPSIS
//   interval_estimate confidence_interval(table, options, level, how);
//   interval_estimate confidence_interval(table, h, k, options, level, how);
//
// DESCRIPTION
//   The profile-likelihood interval of the tetrachoric correlation for the
//   four-cell multinomial: the rho with
//     G2(rho) = 2 sum_i n_i log(p_i / P_i(h(rho), k(rho); rho)) <= z^2,
//   p_i the cell proportions of the table (the saturated fit, which the
//   model reaches at its estimate) or, with given thresholds, the model's
//   cells at the estimate; h(rho), k(rho) the thresholds that maximise the
//   likelihood at rho (fixed when given).
//
//   The fit of the thresholds at a fixed rho is Newton's method on
//   l(h, k) = sum n_i log P_i, with the exact Hessian where it is negative
//   definite and the expected information otherwise, and step halving
//   while l would fall; each fit starts from the previous one.  By the
//   envelope theorem the slope of the profile is the partial derivative in
//   rho at the fitted thresholds,
//     dl/drho = phi2(h, k; rho) (a / P_a - b / P_b - c / P_c + d / P_d),
//   so each bound is found by Newton's method on G2(rho) - z^2, kept in the
//   bracket between the estimate (where it is -z^2) and the end of (-1, 1)
//   on that side (bisection where a step would leave it), and taken once
//   G2 - z^2 is within the rounding of G2 itself (which grows with the
//   counts) or the step is below 1e-13 (1 - |rho|).
//
//   The table is first turned (rows or columns swapped, rho negated with
//   each swap) so that its smallest cell is a: P_a is then evaluated
//   directly by the bivariate normal, with its relative accuracy, and the
//   other three from the margins Phi(h), Phi(k) where that keeps their
//   digits (directly otherwise).

#include "tetrachoric/interval.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/bivariate_normal.h"
#include "estimation/corrected_table.h"
#include "estimation/exact_estimate.h"
#include "estimation/floating_point_environment.h"
#include "estimation/tetrachoric_root.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
using namespace detail;  // the estimator's parts

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxFitIterations = 60;
constexpr int kMaxRootIterations = 100;
// A fit's Newton step below this in h and k changes G2 by its square
// times the information, far below the bounds' accuracy.
constexpr double kFitTolerance = 1e-11;
// A step in h and k below this is Newton's in the quadratic region.
constexpr double kShortStep = 1e-4;
// A bound's last Newton step, relative to 1 - |rho|.
constexpr double kRootTolerance = 1e-13;

interval_estimate failed(status s, interval_method how, int evaluations = 0) {
  return {s, kNaN, kNaN, how, evaluations};
}

// The model's four cells at (h, k; rho): P_a by the bivariate normal, the
// others from the margins Phi(h), Phi(k), unless the difference would keep
// less than 1/8 of the margin it is taken from (three bits or more lost),
// when that cell too is evaluated directly.  A table with two small cells
// (a and d, say) needs the second one so.
void model_at(double h, double k, double rho, double out[4]) {
  const double ph = normal_lower(h), pk = normal_lower(k), qh = normal_upper(h);
  const double pa = bivariate_normal(h, k, rho);
  double pb = ph - pa;
  if (pb < 0.125 * ph) pb = bivariate_normal(h, -k, -rho);
  double pc = pk - pa;
  if (pc < 0.125 * pk) pc = bivariate_normal(-h, k, -rho);
  double pd = qh - pc;
  if (pd < 0.125 * qh) pd = bivariate_normal(-h, -k, rho);
  out[0] = pa;
  out[1] = pb;
  out[2] = pc;
  out[3] = pd;
}

// n / P, and n / P^2, with an empty cell contributing nothing even where
// its probability has underflowed to 0.
double per(double n, double p) { return n == 0.0 ? 0.0 : n / p; }
double per_square(double n, double p) { return n == 0.0 ? 0.0 : n / (p * p); }

// The logarithms of four cell probabilities summing to 1.  The largest
// cell's comes from the sum of the other three through log1p, so that a
// cell near 1 keeps the digits of its complement: its count times the
// rounding of its logarithm would otherwise set the noise of G2 in a
// table of many counts with one dominant cell.
void cell_logs(const double p[4], double out[4]) {
  const int largest = static_cast<int>(std::max_element(p, p + 4) - p);
  double rest = 0.0;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    rest += p[i];
    out[i] = std::log(p[i]);
  }
  out[largest] = std::log1p(-rest);
}

// The model at one point: the cells, G2 and, for a fit of the thresholds,
// its gradient and Hessian in (h, k) (of l = -G2 / 2).
struct point {
  double h, k, rho;
  double pa, pb, pc, pd;
  double g2;  // +infinity where a positive cell has no probability
};

class profile {
 public:
  // Cells a b / c d with a the smallest; reference proportions for G2.
  profile(const double cells[4], const double reference[4]) {
    std::copy(cells, cells + 4, n_);
    cell_logs(reference, log_ref_);
    // The rounding of G2: each cell's count times the rounding of its
    // logarithm (about 1 ulp of the probability for a cell below the
    // largest, of the log itself for the largest), with a margin.
    const int largest = static_cast<int>(std::max_element(reference, reference + 4) - reference);
    double noise = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (n_[i] == 0.0) continue;
      const double size = std::fabs(log_ref_[i]);
      noise += n_[i] * (i == largest ? size : std::max(1.0, size));
    }
    noise_ = 32.0 * std::numeric_limits<double>::epsilon() * noise;
  }

  int evaluations() const { return evaluations_; }

  // What G2 can be trusted to: a bound whose G2 - q is below this is found.
  double noise() const { return noise_; }

  point at(double h, double k, double rho) {
    ++evaluations_;
    point p{h, k, rho, 0, 0, 0, 0, 0};
    double cells[4];
    model_at(h, k, rho, cells);
    p.pa = cells[0];
    p.pb = cells[1];
    p.pc = cells[2];
    p.pd = cells[3];
    for (int i = 0; i < 4; ++i) {
      if (n_[i] != 0.0 && !(cells[i] > 0.0)) {
        p.g2 = kInf;
        return p;
      }
    }
    double logs[4];
    cell_logs(cells, logs);
    double g2 = 0.0;
    for (int i = 0; i < 4; ++i)
      if (n_[i] != 0.0) g2 += n_[i] * (log_ref_[i] - logs[i]);
    p.g2 = 2.0 * g2;
    return p;
  }

  // The slope dG2/drho at a point (at fitted thresholds, the profile's).
  double slope(const point& p) const {
    const double ratio = per(n_[0], p.pa) - per(n_[1], p.pb) - per(n_[2], p.pc) + per(n_[3], p.pd);
    return -2.0 * bivariate_density(p.h, p.k, p.rho) * ratio;
  }

  // The thresholds that minimise G2 at rho, from (h, k).  False when the
  // fit does not settle.
  bool fit(double rho, double h, double k, point& out) {
    point p = at(h, k, rho);
    if (!std::isfinite(p.g2)) return false;
    const double s = std::sqrt((1.0 - rho) * (1.0 + rho));
    for (int i = 0; i < kMaxFitIterations; ++i) {
      // dP_a/dh = phi(h) u, u = Phi((k - rho h) / s); dP_a/dk = phi(k) v.
      const double zh = (p.k - rho * p.h) / s, zk = (p.h - rho * p.k) / s;
      const double u = normal_lower(zh), u1 = normal_upper(zh);
      const double v = normal_lower(zk), v1 = normal_upper(zk);
      const double fh = normal_density(p.h), fk = normal_density(p.k);
      const double f2 = fh * normal_density(zh) / s;  // phi2(h, k; rho)
      const double dh[4] = {fh * u, fh * u1, -fh * u, -fh * u1};
      const double dk[4] = {fk * v, -fk * v, fk * v1, -fk * v1};
      // Second derivatives of P_a; the others follow from the margins.
      const double ahh = -p.h * fh * u - rho * f2;
      const double akk = -p.k * fk * v - rho * f2;
      const double hh[4] = {ahh, -p.h * fh - ahh, -ahh, p.h * fh + ahh};
      const double kk[4] = {akk, -akk, -p.k * fk - akk, p.k * fk + akk};
      const double hk[4] = {f2, -f2, -f2, f2};
      const double cells[4] = {p.pa, p.pb, p.pc, p.pd};
      double gh = 0, gk = 0, xhh = 0, xkk = 0, xhk = 0, ihh = 0, ikk = 0, ihk = 0, total = 0;
      for (int j = 0; j < 4; ++j) {
        total += n_[j];
        if (n_[j] == 0.0) {
          if (cells[j] > 0.0) {
            ihh += dh[j] * dh[j] / cells[j];
            ikk += dk[j] * dk[j] / cells[j];
            ihk += dh[j] * dk[j] / cells[j];
          }
          continue;
        }
        const double w = n_[j] / cells[j];
        gh += w * dh[j];
        gk += w * dk[j];
        xhh += w * (hh[j] - dh[j] * dh[j] / cells[j]);
        xkk += w * (kk[j] - dk[j] * dk[j] / cells[j]);
        xhk += w * (hk[j] - dh[j] * dk[j] / cells[j]);
        ihh += dh[j] * dh[j] / cells[j];
        ikk += dk[j] * dk[j] / cells[j];
        ihk += dh[j] * dk[j] / cells[j];
      }
      // The Newton step solves H d = -g for l's Hessian H; where H is not
      // negative definite (far from the fit), the expected information
      // n I gives a step that climbs all the same.
      double a11 = -xhh, a22 = -xkk, a12 = -xhk;
      if (!(a11 > 0.0 && a11 * a22 - a12 * a12 > 0.0)) {
        a11 = total * ihh;
        a22 = total * ikk;
        a12 = total * ihk;
      }
      const double det = a11 * a22 - a12 * a12;
      double step_h = (a22 * gh - a12 * gk) / det;
      double step_k = (a11 * gk - a12 * gh) / det;
      if (!std::isfinite(step_h) || !std::isfinite(step_k)) return false;
      if (std::fabs(step_h) <= kFitTolerance && std::fabs(step_k) <= kFitTolerance) {
        out = p;
        return true;
      }
      // Near the fit G2 is flat to rounding, so a short step is taken as
      // Newton's; a long one is halved until G2 falls.
      const bool short_step = std::fabs(step_h) < kShortStep && std::fabs(step_k) < kShortStep;
      point next = at(p.h + step_h, p.k + step_k, rho);
      int halvings = 0;
      while (!short_step && !(next.g2 <= p.g2) && halvings < 40) {
        step_h *= 0.5;
        step_k *= 0.5;
        next = at(p.h + step_h, p.k + step_k, rho);
        ++halvings;
      }
      if (!std::isfinite(next.g2) || (!short_step && !(next.g2 <= p.g2))) return false;
      p = next;
    }
    return false;
  }

 private:
  double n_[4];
  double log_ref_[4];
  double noise_;
  int evaluations_ = 0;
};

// How the interval is searched: free thresholds fitted at every rho, or
// the given ones.
struct search {
  profile& model;
  bool fitted;
  double h, k;  // the given thresholds, or the last fit's

  // G2 and its slope at rho, |rho| < 1; false when a fit failed.
  bool evaluate(double rho, double& g2, double& slope) {
    point p{};
    if (fitted) {
      if (!model.fit(rho, h, k, p)) return false;
      h = p.h;
      k = p.k;
    } else {
      p = model.at(h, k, rho);
    }
    g2 = p.g2;
    slope = std::isfinite(g2) ? model.slope(p) : kNaN;
    return true;
  }
};

// The bound between `inside` (G2 below q, the estimate) and `end` (-1 or
// +1, where G2 is `g2_end`), starting at `start`.  Newton's method on
// G2 - q in a bracket; NaN when it does not settle.
double bound(search& s, double inside, double end, double g2_end, double start, double q) {
  if (g2_end <= q) return end;
  double in = inside, out = end;  // G2 - q < 0 at in, > 0 at out
  // The start (the Wald bound) when it lies inside the bracket; the
  // fitted thresholds follow the iterates from the estimate's.
  double rho = start;
  if (!(std::fabs(rho - in) < std::fabs(out - in)) || (rho - in) * (out - in) <= 0.0)
    rho = 0.5 * (in + out);
  for (int i = 0; i < kMaxRootIterations; ++i) {
    double g2 = 0, slope = 0;
    if (!s.evaluate(rho, g2, slope)) return kNaN;
    const double f = g2 - q;
    if (std::fabs(f) <= s.model.noise()) return rho;  // at the root to G2's rounding
    if (f < 0.0)
      in = rho;
    else
      out = rho;
    double next = rho - f / slope;
    const bool newton = std::isfinite(next) && (next - in) * (out - next) > 0.0;
    if (!newton) next = 0.5 * (in + out);
    if (newton && std::fabs(next - rho) <= kRootTolerance * (1.0 - std::fabs(rho))) return next;
    if (std::fabs(out - in) <= 4.0 * std::numeric_limits<double>::epsilon()) return next;
    rho = next;
  }
  return kNaN;
}

// The cells at the ends rho = +-1 (all the mass on a line) with the given
// thresholds: G2 there, +infinity when a positive cell is empty.
double g2_at_end(profile& model, double h, double k, double rho) {
  return model.at(h, k, rho).g2;
}

// The maximum of l(rho) with the thresholds fixed, over [-1, 1].  At an
// end where every positive cell keeps some probability, l is finite and
// its slope there has the sign of
//   a / P_a - b / P_b - c / P_c + d / P_d
// (the density, positive inside, aside): the maximum is at -1 when that is
// negative there, at +1 when it is positive (the larger l if both).
// Otherwise it is inside, the root of the score.
bool given_maximum(const double n[4], double h, double k, double& rho_hat) {
  // The slope's sign and l at an end; NaN for an end where l is -infinity.
  const auto at_end = [&](double end, double& l) {
    double p[4];
    model_at(h, k, end, p);
    l = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (n[i] == 0.0) continue;
      if (!(p[i] > 0.0)) return kNaN;
      l += n[i] * std::log(p[i]);
    }
    return per(n[0], p[0]) - per(n[1], p[1]) - per(n[2], p[2]) + per(n[3], p[3]);
  };
  double l_minus = 0.0, l_plus = 0.0;
  const bool at_minus = at_end(-1.0, l_minus) < 0.0, at_plus = at_end(1.0, l_plus) > 0.0;
  if (at_minus || at_plus) {
    rho_hat = at_minus && (!at_plus || l_minus >= l_plus) ? -1.0 : 1.0;
    return true;
  }
  // Inside, the score's sign is that of r(rho) = sum_i s_i n_i / P_i
  // (s_i = +1 for a and d, -1 for b and c), whose slope
  // -phi2 sum_i n_i / P_i^2 is negative: Newton's method on r, which does
  // not flatten out as the density does towards an end, kept in the
  // bracket, and bisection where the bracket has not halved in three steps.
  double lo = -1.0, hi = 1.0, rho = 0.0, width = 2.0;
  for (int i = 1; i <= 4 * kMaxRootIterations; ++i) {
    double p[4];
    model_at(h, k, rho, p);
    const double r = per(n[0], p[0]) - per(n[1], p[1]) - per(n[2], p[2]) + per(n[3], p[3]);
    if (r == 0.0) {
      rho_hat = rho;
      return true;
    }
    if (r > 0.0)
      lo = rho;
    else
      hi = rho;
    const double slope = -bivariate_density(h, k, rho) *
                         (per_square(n[0], p[0]) + per_square(n[1], p[1]) +
                          per_square(n[2], p[2]) + per_square(n[3], p[3]));
    double next = rho - r / slope;
    bool newton = slope < 0.0 && std::isfinite(next) && next > lo && next < hi;
    if (i % 3 == 0) {
      if (hi - lo > 0.5 * width) newton = false;
      width = hi - lo;
    }
    if (!newton) next = 0.5 * (lo + hi);
    if ((newton && std::fabs(next - rho) <= kRootTolerance * (1.0 - std::fabs(rho))) ||
        hi - lo <= 4.0 * std::numeric_limits<double>::epsilon()) {
      rho_hat = next;
      return true;
    }
    rho = next;
  }
  return false;
}

// The interval itself, in the estimator's environment.  `given` says
// whether h, k are the caller's.
interval_estimate profile_interval(const table& t, bool given, double h_given, double k_given,
                                   double level) {
  const interval_method how = interval_method::profile;
  // The table's checks are the estimator's (a replacement value of 1/2
  // accepts every empty cell that keep_margins would refuse to correct).
  const corrected_table checked = correct_zero_cells(t, zero_cells::replace, 0.5);
  if (checked.state != status::ok) return failed(checked.state, how);
  if (!(level > 0.0 && level < 1.0)) return failed(status::bad_options, how);
  if (given && (!std::isfinite(h_given) || !std::isfinite(k_given)))
    return failed(status::invalid_operation, how);
  const double total = ((t.a + t.b) + t.c) + t.d;
  if (!std::isfinite(total)) return failed(status::overflow, how);
  const double z = -normal_quantile(0.5 * (1.0 - level));
  const double q = z * z;

  // Turn the table so that a is its smallest cell: a swap of the columns
  // negates k and rho, a swap of the rows h and rho.
  const double original[4] = {t.a, t.b, t.c, t.d};
  const int smallest = static_cast<int>(std::min_element(original, original + 4) - original);
  const bool swap_rows = smallest >= 2, swap_cols = smallest % 2 == 1;
  const double sign = swap_rows != swap_cols ? -1.0 : 1.0;
  double n[4];
  for (int i = 0; i < 4; ++i) {
    const int row = i / 2, col = i % 2;
    n[i] = original[2 * (row ^ (swap_rows ? 1 : 0)) + (col ^ (swap_cols ? 1 : 0))];
  }
  const double hs = swap_rows ? -1.0 : 1.0, ks = swap_cols ? -1.0 : 1.0;

  // The estimate of the turned table, and the Wald bounds of the corrected
  // one, the starts of the searches.
  const table turned{n[0], n[1], n[2], n[3]};
  const result wald_fit = given ? estimate_given(turned, hs * h_given, ks * k_given, options{})
                                : estimate_exact(turned, options{});
  const interval wald = confidence_interval(wald_fit, level);

  double rho_hat = 0.0, h = 0.0, k = 0.0;
  double reference[4];
  double g2_minus = kInf, g2_plus = kInf;
  if (given) {
    h = hs * h_given;
    k = ks * k_given;
    if (!given_maximum(n, h, k, rho_hat)) return failed(status::no_convergence, how);
    model_at(h, k, rho_hat, reference);
    for (int i = 0; i < 4; ++i)
      if (n[i] > 0.0 && !(reference[i] > 0.0)) return failed(status::no_convergence, how);
  } else {
    for (int i = 0; i < 4; ++i) reference[i] = n[i] / total;
    const table_thresholds x = exact_thresholds(n[0], n[1], n[2], n[3], total);
    h = x.row;
    k = x.col;
    // An empty cell is fitted exactly at an end: a (the smallest) empty at
    // -1, with G2 = 0 there; a positive b and c leave one of them without
    // probability at +1, a positive a or d at -1.
    if (n[0] == 0.0) {
      rho_hat = -1.0;
    } else if (wald_fit.state == status::ok) {
      rho_hat = wald_fit.r;
    } else {
      return failed(wald_fit.state, how);
    }
    g2_minus = n[0] == 0.0 || n[3] == 0.0 ? 0.0 : kInf;
    g2_plus = n[1] == 0.0 || n[2] == 0.0 ? 0.0 : kInf;
  }

  profile model(n, reference);
  if (given) {
    g2_minus = g2_at_end(model, h, k, -1.0);
    g2_plus = g2_at_end(model, h, k, 1.0);
  }
  search s{model, !given, h, k};
  const bool wald_ok = std::isfinite(wald.lower) && std::isfinite(wald.upper);
  double lower = -1.0, upper = 1.0;
  if (rho_hat > -1.0) {
    s.h = h;
    s.k = k;
    lower = bound(s, rho_hat, -1.0, g2_minus, wald_ok ? wald.lower : kNaN, q);
  }
  if (rho_hat < 1.0) {
    s.h = h;
    s.k = k;
    upper = bound(s, rho_hat, 1.0, g2_plus, wald_ok ? wald.upper : kNaN, q);
  }
  if (std::isnan(lower) || std::isnan(upper))
    return failed(status::no_convergence, how, model.evaluations());
  if (sign < 0.0) {
    const double l = lower;
    lower = -upper;
    upper = -l;
  }
  return {status::ok, lower, upper, how, model.evaluations()};
}

interval_estimate wald_interval(const result& e, double level) {
  if (!(level > 0.0 && level < 1.0)) return failed(status::bad_options, interval_method::wald);
  if (e.state != status::ok) return failed(e.state, interval_method::wald);
  // The bounds in the estimator's environment too: in round to nearest,
  // and without a flag (inexact, at least) left for the caller.
  const floating_point_environment own;
  const interval i = confidence_interval(e, level);
  return {status::ok, i.lower, i.upper, interval_method::wald, 0};
}

}  // namespace

interval_estimate confidence_interval(const table& t, const options& o, double level,
                                      interval_method how) noexcept {
  if (check(o) != status::ok) return failed(status::bad_options, how);
  if (how == interval_method::wald) return wald_interval(estimate(t, o), level);
  const floating_point_environment own;
  return profile_interval(t, false, 0.0, 0.0, level);
}

interval_estimate confidence_interval(const table& t, double threshold_row,
                                      double threshold_col, const options& o, double level,
                                      interval_method how) noexcept {
  if (check(o) != status::ok) return failed(status::bad_options, how);
  if (how == interval_method::wald)
    return wald_interval(estimate(t, threshold_row, threshold_col, o), level);
  const floating_point_environment own;
  return profile_interval(t, true, threshold_row, threshold_col, level);
}

}  // namespace tetrachoric
