// SYNOPSIS
//   void estimate_on_grid(table, result);
//   int monotone_direction(counts, rows, cols);
//
// DESCRIPTION
//   The maximum of l(rho) = sum n_ij log pi_ij(rho) at fixed thresholds,
//   by Halley's method on the score
//     S(rho) = sum n_ij pi_ij' / pi_ij,
//     S'(rho) = sum n_ij (pi_ij'' / pi_ij - (pi_ij' / pi_ij)^2),
//     S''(rho) = sum n_ij (pi_ij''' / pi_ij - 3 pi_ij'' pi_ij' / pi_ij^2
//                          + 2 (pi_ij' / pi_ij)^3):
//   the Newton step d = -S / S' divided by 1 + d S'' / (2 S'), which
//   converges cubically (from the usual start two steps come within 1e-15,
//   where Newton's take three), or Newton's step itself where that
//   correction is large.  The iterate is kept in a bracket [lo, hi] inside
//   (-1, 1) that the sign of S narrows (bisection where a step would leave
//   it or S' is not negative).  l falls to -infinity at both ends unless the
//   counts lie on a monotone path, so the bracket holds the maximum.  The
//   first steps are on rough orthants, the last on the relative ones.  The
//   model at the last iterate serves the figures below when the estimate
//   lies within rounding of it, or is carried to the estimate by its
//   Taylor polynomial where that is exact to rounding; otherwise it is
//   evaluated at the estimate.  Then the standard errors:
//     with the thresholds known, 1 / sqrt(I(rho)),
//       I(rho) = n sum_ij pi_ij'^2 / pi_ij,
//     and at rho = 0, where pi_ij and pi_ij' factor into the margins;
//     for the two-step estimate (Olsson 1979) the delta method: r is a
//     function of the observed proportions p through the score equation
//     S(r; a(p), b(p), p) = 0 and the quantiles a_i = Phi^-1(sum of the
//     rows below a_i), so its gradient is
//       dr / dp_kl = -(pi_kl' / pi_kl + sum_{i > k} (dS / da_i) / phi(a_i)
//                      + sum_{j > l} (dS / db_j) / phi(b_j)) / (dS / drho),
//     and Var r = (sum p g^2 - (sum p g)^2) / n, the multinomial variance
//     of the gradient g.  On a 2 x 2 table this is the classic delta-method
//     standard error.
//
// REFERENCE
//   Olsson, U. (1979).  Maximum likelihood estimation of the polychoric
//   correlation coefficient.  Psychometrika, 44, 443-460.

#include "estimation/polychoric_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/exact_estimate.h"
#include "estimation/polychoric_fit.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr int kMaxIterations = 100;
// Steps relative to 1 - |rho|.  A Newton step below 1e-9 leaves an error
// of the order of its square, as in the 2 x 2 estimates; a Halley step
// below 2^-20 one of the order of its cube, as small.  The first
// iterations stop at 1e-2, from where one Halley step is within about
// 1e-6.
constexpr double kNewtonTolerance = 1e-9;
constexpr double kHalleyTolerance = 0x1p-20;
constexpr double kNearTolerance = 1e-2;
constexpr double kWithinRounding = 0x1p-50;  // of 1 - |rho|: the figures differ by rounding
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

double width(const double* lower, const double* upper, const double* bounds, int i) {
  // P(bounds[i] < Z < bounds[i + 1]) from the side of 0 the interval lies on.
  if (bounds[i] >= 0.0) return upper[i] - upper[i + 1];
  if (bounds[i + 1] <= 0.0) return lower[i + 1] - lower[i];
  return (1.0 - upper[i + 1]) - lower[i];
}

// Each category's probability, which the start and se_at_zero share with
// phi at the bounds (the grid's a_density and b_density).
struct categories {
  double row_width[max_categories], col_width[max_categories];
};

categories categories_of(const polychoric_grid& g) {
  categories c;
  for (int i = 0; i < g.rows; ++i) c.row_width[i] = width(g.a_lower, g.a_upper, g.a, i);
  for (int j = 0; j < g.cols; ++j) c.col_width[j] = width(g.b_lower, g.b_upper, g.b, j);
  return c;
}

// The correlation of the categories' normal scores x_i = E(X | category
// i), divided by the standard deviations of the scores under the model,
// sqrt(sum_i w_i x_i^2) (w_i the category's probability): to first order
// in rho, Cov(x, y) = rho Var(x) Var(y), as Cov(X, x) = Var(x), so the
// plain correlation of the scores falls short of rho by that factor.  A
// start near the maximum.
double start_of(const polychoric_grid& g, const categories& c, const double* n, double total) {
  double x[max_categories], y[max_categories];
  for (int i = 0; i < g.rows; ++i) x[i] = (g.a_density[i] - g.a_density[i + 1]) / c.row_width[i];
  for (int j = 0; j < g.cols; ++j) y[j] = (g.b_density[j] - g.b_density[j + 1]) / c.col_width[j];
  double mx = 0.0, my = 0.0;
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) {
      mx += n[i * g.cols + j] * x[i];
      my += n[i * g.cols + j] * y[j];
    }
  mx /= total;
  my /= total;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) {
      const double w = n[i * g.cols + j];
      sxy += w * (x[i] - mx) * (y[j] - my);
      sxx += w * (x[i] - mx) * (x[i] - mx);
      syy += w * (y[j] - my) * (y[j] - my);
    }
  double vx = 0.0, vy = 0.0;
  for (int i = 0; i < g.rows; ++i) vx += c.row_width[i] * x[i] * x[i];
  for (int j = 0; j < g.cols; ++j) vy += c.col_width[j] * y[j] * y[j];
  const double r = sxy / std::sqrt(sxx * syy * vx * vy);
  return std::isfinite(r) ? std::clamp(r, -0.99, 0.99) : 0.0;
}

struct root {
  bool converged;
  double rho;
  int iterations;
  bool at_end;       // the bracket closed on -1 or +1: the likelihood still rises there
  double evaluated;  // where the model was evaluated last
};

struct slope {
  double score = 0.0, curvature = 0.0, bend = 0.0;  // S, S', S''
  // A counted cell whose probability underflows: its term of l falls
  // towards -infinity, which outweighs every other, so the maximum lies
  // the way its probability rises (the sign of pi').  A cell whose
  // derivative underflows too (a category of a weight near the smallest
  // double, with thresholds beyond +-37) tells nothing and is left out.
  double pull = 0.0;
};

slope slope_at(const polychoric_grid& g, const double* n, double rho, model_table& m,
               bool relative) {
  evaluate_model(g, rho, rho_derivatives::third, m, relative);
  slope s;
  for (int cell = 0; cell < g.rows * g.cols; ++cell) {
    if (!(n[cell] > 0.0)) continue;
    if (!(m.p[cell] > 0.0)) {
      if (m.d1[cell] != 0.0) s.pull += m.d1[cell] > 0.0 ? n[cell] : -n[cell];
      continue;
    }
    const double ratio = m.d1[cell] / m.p[cell], bent = m.d2[cell] / m.p[cell];
    s.score += n[cell] * ratio;
    s.curvature += n[cell] * (bent - ratio * ratio);
    s.bend += n[cell] * (m.d3[cell] / m.p[cell] - ratio * (3.0 * bent - 2.0 * ratio * ratio));
  }
  return s;
}

struct tolerances {
  double newton, halley;
};

// Halley's method in a bracket from `rho`, until a step is below its
// tolerance (1 - |rho|), or below half a unit in the last place, or the
// bracket has closed.
root iterate(const polychoric_grid& g, const double* n, double rho, model_table& m, bool relative,
             tolerances tolerance) {
  double lo = -1.0, hi = 1.0;
  double previous = 0.0;  // where the last step came from (0 before the first)
  for (int i = 1; i <= kMaxIterations; ++i) {
    const auto [score, curvature, bend, pull] = slope_at(g, n, rho, m, relative);
    double next;
    bool stepped = false;
    // S and S' both 0: every term's derivatives underflowed, so near +-1
    // that the densities at the corners vanish, and the cells counted there
    // have no probability left.  That is no maximum: l is lower there than
    // where the step came from, so the maximum lies back that way.
    const bool vanished = pull == 0.0 && score == 0.0 && curvature == 0.0;
    if (pull != 0.0 || vanished) {
      if (vanished ? rho < previous : pull > 0.0)
        lo = rho;
      else
        hi = rho;
      next = 0.5 * (lo + hi);
    } else {
      if (score == 0.0) return {true, rho, i, false, rho};
      if (score > 0.0)
        lo = rho;
      else
        hi = rho;
      // Halley's step from the Newton step d: d / (1 + d S'' / (2 S')), or
      // d itself where that correction is not small (far from the root, or
      // S'' not finite), as there it would be no better than Newton's.
      const double d = -score / curvature;
      const double correction = d * bend / (2.0 * curvature);
      const bool halley = std::fabs(correction) <= 0.5;
      next = rho + (halley ? d / (1.0 + correction) : d);
      if (next == rho) return {true, rho, i, false, rho};  // below half a unit in the last place
      stepped = curvature < 0.0 && std::isfinite(next) && next > lo && next < hi;
      if (!stepped) next = 0.5 * (lo + hi);
      const double small = halley ? tolerance.halley : tolerance.newton;
      if (stepped && std::fabs(next - rho) <= small * (1.0 - std::fabs(rho)))
        return {true, next, i, false, rho};
    }
    if (hi - lo <= 4.0 * kEpsilon) {
      const bool at_end = lo >= 1.0 - 8.0 * kEpsilon || hi <= -1.0 + 8.0 * kEpsilon;
      return {!at_end && std::fabs(next) < 1.0, next, i, at_end, rho};
    }
    previous = rho;
    rho = next;
  }
  return {false, 0.0, kMaxIterations, false, rho};
}

// Near the maximum on the rough orthants (absolute accuracy 1e-9, so the
// step they lead to lands within about 1e-8 of the maximum), then on the
// relative ones, for which one step is left, or two.
root maximise(const polychoric_grid& g, const double* n, double start, model_table& m) {
  const root near = iterate(g, n, start, m, false, {kNearTolerance, kNearTolerance});
  root last = iterate(g, n, near.converged ? near.rho : start, m, true,
                      {kNewtonTolerance, kHalleyTolerance});
  last.iterations += near.iterations;
  return last;
}

// 1 / sqrt(I(0)): at rho = 0, pi_ij = w_i v_j and pi_ij' = (phi(a_i) -
// phi(a_(i+1))) (phi(b_j) - phi(b_(j+1))), so I(0) / n is the product of
// one sum over the rows and one over the columns.
double se_at_zero_of(const polychoric_grid& g, const categories& c, double total) {
  double rows = 0.0, cols = 0.0;
  for (int i = 0; i < g.rows; ++i) {
    const double d = g.a_density[i] - g.a_density[i + 1];
    rows += d * d / c.row_width[i];
  }
  for (int j = 0; j < g.cols; ++j) {
    const double d = g.b_density[j] - g.b_density[j + 1];
    cols += d * d / c.col_width[j];
  }
  return 1.0 / std::sqrt(total * rows * cols);
}

double se_known_of(const polychoric_grid& g, const model_table& m, double total) {
  double sum = 0.0;
  for (int cell = 0; cell < g.rows * g.cols; ++cell)
    if (m.p[cell] > 0.0) sum += m.d1[cell] * m.d1[cell] / m.p[cell];
  return 1.0 / std::sqrt(total * sum);
}

double two_step_se(const polychoric_grid& g, double rho, const double* n, double total,
                   const model_table& m) {
  const int cells = g.rows * g.cols;
  double p[kMaxCells];
  for (int cell = 0; cell < cells; ++cell) p[cell] = n[cell] / total;
  score_derivatives d;
  score_derivatives_at(g, rho, p, m, d);
  // The thresholds' part of the gradient of a cell in row k: the sum over
  // the thresholds above it, as suffix sums.
  double by_row[max_categories + 1], by_col[max_categories + 1];
  by_row[g.rows - 1] = 0.0;
  for (int i = g.rows - 1; i >= 1; --i) by_row[i - 1] = by_row[i] + d.row[i] / g.a_density[i];
  by_col[g.cols - 1] = 0.0;
  for (int j = g.cols - 1; j >= 1; --j) by_col[j - 1] = by_col[j] + d.col[j] / g.b_density[j];
  double gradient[kMaxCells];
  double mean = 0.0;
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) {
      const int cell = i * g.cols + j;
      if (!(p[cell] > 0.0)) continue;
      gradient[cell] = -(m.d1[cell] / m.p[cell] + by_row[i] + by_col[j]) / d.h;
      mean += p[cell] * gradient[cell];
    }
  double variance = 0.0;
  for (int cell = 0; cell < cells; ++cell) {
    if (!(p[cell] > 0.0)) continue;
    const double e = gradient[cell] - mean;
    variance += p[cell] * e * e;
  }
  return std::sqrt(variance / total);
}

// Every figure finite, or the state that says why not.
void finish(polychoric_result& res) {
  const double figures[] = {res.r, res.se, res.se_known_thresholds, res.se_at_zero, res.p_value};
  for (const double x : figures) {
    if (!std::isfinite(x)) {
      const status s = std::isnan(x) ? status::invalid_operation : status::overflow;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      res.r = res.se = res.se_known_thresholds = res.se_at_zero = res.p_value = nan;
      res.g2 = res.fit_p_value = nan;
      res.state = s;
      return;
    }
  }
  res.state = status::ok;
}

}  // namespace

int monotone_direction(const double* counts, int rows, int cols) noexcept {
  bool up = true, down = true;
  int highest = -1, lowest = cols;  // the outermost counted columns of the rows so far
  for (int i = 0; i < rows; ++i) {
    int first = cols, last = -1;
    for (int j = 0; j < cols; ++j) {
      if (counts[i * cols + j] > 0.0) {
        first = std::min(first, j);
        last = std::max(last, j);
      }
    }
    if (last < 0) continue;
    if (first < highest) up = false;
    if (last > lowest) down = false;
    highest = std::max(highest, last);
    lowest = std::min(lowest, first);
  }
  return up ? 1 : down ? -1 : 0;
}

namespace {

// G2 of the table against the model m and its p-value.
void fit_of(const grid_table& t, const model_table& m, polychoric_result& res) {
  res.g2 = likelihood_ratio_statistic(t.counts, m.p, t.g.rows * t.g.cols, t.total);
  res.fit_p_value = chi_square_upper(res.fit_df, res.g2);
}

}  // namespace

void estimate_on_grid(const grid_table& t, polychoric_result& res) noexcept {
  const polychoric_grid& g = t.g;
  const int cells = g.rows * g.cols;
  model_table m;
  const categories c = categories_of(g);
  res.se_at_zero = se_at_zero_of(g, c, t.total);
  const int direction = monotone_direction(t.counts, g.rows, g.cols);
  if (direction != 0 && !t.given) {
    // The table is the model at rho = +-1 with its own thresholds: the
    // likelihood rises to its largest value there.
    res.how = method::monotone_path;
    res.r = direction;
    res.se = res.se_known_thresholds = 0.0;
    res.g2 = 0.0;
    res.fit_p_value = res.fit_df > 0 ? 1.0 : std::numeric_limits<double>::quiet_NaN();
    res.p_value = two_sided_p(res.r, res.se_at_zero);
    finish(res);
    return;
  }
  // The iteration on the counts scaled by a power of two to a largest
  // count near 1 (exactly, and leaving the maximum where it is), so that
  // neither counts near the smallest double nor ones near the largest make
  // the score lose its digits.
  double largest = 0.0;
  for (int cell = 0; cell < cells; ++cell) largest = std::fmax(largest, t.counts[cell]);
  const int shift = -std::ilogb(largest);
  double scaled[kMaxCells];
  for (int cell = 0; cell < cells; ++cell) scaled[cell] = std::ldexp(t.counts[cell], shift);
  const root found = maximise(g, scaled, start_of(g, c, scaled, std::ldexp(t.total, shift)), m);
  res.iterations = found.iterations;
  bool path_end = found.at_end && direction != 0 && (found.rho > 0.0) == (direction > 0);
  if (!found.converged && !found.at_end && direction != 0) {
    // Given thresholds, counts on a monotone path: l can approach its
    // value at the end by terms like exp(-c / (1 - |rho|)), so flat that
    // Newton's steps shrink the distance to the end by a constant factor
    // only and the bracket does not close in the steps allowed.  When l
    // does not fall within 2^-40 of that end and is no lower at the end,
    // the maximum is the end.
    const slope s = slope_at(g, scaled, direction * (1.0 - 0x1p-40), m, true);
    const double rising = s.pull != 0.0 ? s.pull : s.score;
    if (rising == 0.0 || (rising > 0.0) == (direction > 0)) {
      const double near = likelihood_ratio_statistic(t.counts, m.p, cells, t.total);
      evaluate_model(g, direction, rho_derivatives::first, m);
      path_end = likelihood_ratio_statistic(t.counts, m.p, cells, t.total) <= near;
    }
    res.iterations += 1;
  }
  if (path_end) {
    res.how = method::monotone_path;
    res.r = direction;
    res.se = res.se_known_thresholds = 0.0;
    evaluate_model(g, res.r, rho_derivatives::first, m);
    if (t.fit) fit_of(t, m, res);
    res.p_value = two_sided_p(res.r, res.se_at_zero);
    finish(res);
    return;
  }
  if (!found.converged) {
    res.state = status::no_convergence;
    res.se_at_zero = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  res.how = method::maximum_likelihood;
  res.r = found.rho;
  // The model at the last iterate serves when the estimate is within
  // 2^-50 (1 - |r|) of it: there the figures below change by no more than
  // their own rounding.  Otherwise it is carried to the estimate by its
  // Taylor polynomial where that is exact to rounding (the last step is
  // below 2^-20), and evaluated there where it is not.
  double at = found.evaluated;
  if (std::fabs(res.r - at) > kWithinRounding * (1.0 - std::fabs(res.r))) {
    if (!extend_model(g, res.r, res.r - at, m)) evaluate_model(g, res.r, rho_derivatives::second, m);
    at = res.r;
  }
  res.se_known_thresholds = se_known_of(g, m, t.total);
  res.se = t.given ? res.se_known_thresholds : two_step_se(g, at, t.counts, t.total, m);
  if (t.fit) fit_of(t, m, res);
  res.p_value = two_sided_p(res.r, res.se_at_zero);
  finish(res);
}

}  // namespace tetrachoric::inline v2::detail
