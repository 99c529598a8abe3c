// SYNOPSIS
//   void complete_grid(grid);
//   void evaluate_model(grid, rho, wanted, model);
//   void score_derivatives_at(grid, rho, proportions, model, derivatives);
//   void cell_scores_at(grid, rho, model, scores);
//
// DESCRIPTION
//   The cells of the bivariate normal model of an r x c table,
//     pi_ij = P(a_i < X < a_(i+1), b_j < Y < b_(j+1)),
//   and their derivatives:
//     d pi_ij / d rho   = phi2(a_(i+1), b_(j+1)) - phi2(a_i, b_(j+1))
//                         - phi2(a_(i+1), b_j) + phi2(a_i, b_j),
//     d phi2 / d rho    = phi2 L,
//                         L = (rho + hk) / (1 - rho^2) - rho Q / (1 - rho^2)^2,
//                         Q = h^2 - 2 rho h k + k^2,
//     d2 phi2 / d rho2  = phi2 (L^2 + L'), with, s = 1 - rho^2,
//                         L' = (1 + rho^2 + 2 rho hk) / s^2
//                              - ((Q - 2 rho hk) s + 4 rho^2 Q) / s^3,
//     d pi / d a (upper bound a of the cell's rows)
//                       = phi(a) P(b_j < Y < b_(j+1) | X = a),
//     d phi2(h, k) / d h = -phi2 (h - rho k) / (1 - rho^2).
//   Every inner corner (a_i, b_j) gets one bivariate normal orthant, the
//   one that points into the corner's own quadrant (X > a_i where a_i > 0,
//   and so on): the smallest of the four, which the tetrachoric series
//   gives where it is exact to rounding (no exponential per corner: see
//   tetrachoric_series.h) and the bivariate normal elsewhere, both with
//   relative accuracy.  A cell is the signed sum of the
//   orthants of its four corners all pointing the same way, towards the
//   cell's own tails (the first row downwards, the last upwards, the others
//   by the side of 0 their midpoint lies on); a corner's orthant turns into
//   another direction through the normal tails of its coordinates, which
//   are large where that costs digits.  So a cell in a tail is a sum of
//   small terms, not a difference of numbers near 1.  What cancellation
//   is left (a cell far out along one item but inside along the other at a
//   strong correlation, say 0.33 < X < 0.70 and Y > 2.68 at rho = 0.98,
//   1e-23 as the difference of two orthants of 4e-3) is found by the size
//   of the result against its terms: below 1e-5 of the largest, the cell
//   is the integral over its finite interval of the density times the
//   conditional probability of the other interval, a positive integrand,
//   by 20-point Gauss-Legendre on pieces that follow its logarithm; a
//   corner cell, a single orthant, is then evaluated in its own direction.

#include "estimation/polychoric_model.h"
#include "estimation/gauss_legendre.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/bivariate_normal.h"
#include "estimation/tetrachoric_series.h"
#include "normal/normal_integral.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr int kStride = max_categories + 1;
constexpr double kLostDigits = 1e-5;  // a cell below this share of its largest term is integrated


// d/drho log phi2(h, k; rho), and its own derivative in rho.
double log_density_slope(double h, double k, double rho) {
  const double as = (1.0 - rho) * (1.0 + rho);
  const double q = h * h - 2.0 * rho * h * k + k * k;
  return (rho + h * k) / as - rho * q / (as * as);
}
double log_density_curvature(double h, double k, double rho) {
  const double as = (1.0 - rho) * (1.0 + rho);
  const double hk = h * k;
  const double q = h * h - 2.0 * rho * hk + k * k;
  return (1.0 + rho * rho + 2.0 * rho * hk) / (as * as) -
         ((q - 2.0 * rho * hk) * as + 4.0 * rho * rho * q) / (as * as * as);
}

// P(lo < Z < hi) for a standard normal Z, infinite bounds allowed.
double between(double lo, double hi) {
  if (lo == -HUGE_VAL) return hi == HUGE_VAL ? 1.0 : normal_lower(hi);
  if (hi == HUGE_VAL) return normal_upper(lo);
  return normal_between(lo, hi);
}

// phi(x) P(y0 < Y < y1 | X = x) for correlation rho, root = sqrt(1 - rho^2).
double conditional_integrand(double x, double y0, double y1, double rho, double root) {
  const double lo = y0 == -HUGE_VAL ? -HUGE_VAL : (y0 - rho * x) / root;
  const double hi = y1 == HUGE_VAL ? HUGE_VAL : (y1 - rho * x) / root;
  return normal_density(x) * between(lo, hi);
}

// P(x0 < X < x1, y0 < Y < y1) for finite x0 < x1: the integral over x on 8
// spans, each cut into pieces over which the integrand changes by at most
// a factor e^10 (20 points integrate exp(5 t) on [-1, 1] to 1e-31).
double cell_by_quadrature(double x0, double x1, double y0, double y1, double rho) {
  constexpr int kSpans = 8;
  const double root = std::sqrt((1.0 - rho) * (1.0 + rho));
  const double span = (x1 - x0) / kSpans;
  double f[kSpans + 1];
  for (int j = 0; j <= kSpans; ++j) f[j] = conditional_integrand(x0 + span * j, y0, y1, rho, root);
  double sum = 0.0;
  for (int j = 0; j < kSpans; ++j) {
    const double change = f[j] > 0.0 && f[j + 1] > 0.0 ? std::fabs(std::log(f[j + 1]) - std::log(f[j])) : 80.0;
    const int pieces = change < 70.0 ? 1 + static_cast<int>(change / 10.0) : 8;
    const double w = span / pieces;
    for (int piece = 0; piece < pieces; ++piece) {
      const double mid = x0 + span * j + w * (piece + 0.5), half = 0.5 * w;
      for (int k = 0; k < 10; ++k)
        sum += kW20[k] * half *
               (conditional_integrand(mid + half * kX20[k], y0, y1, rho, root) +
                conditional_integrand(mid - half * kX20[k], y0, y1, rho, root));
    }
  }
  return sum;
}

// The orthant at corner (i, j) in direction (up_x, up_y): P(X > a_i) when
// up_x, P(X < a_i) otherwise, and the same in Y.  `stored` is the orthant
// of an inner corner in its own direction (own_x, own_y).
struct corner_orthants {
  const polychoric_grid& g;
  const double* stored;

  double side_x(int i, bool up) const {
    if (i == 0) return up ? 1.0 : 0.0;
    if (i == g.rows) return up ? 0.0 : 1.0;
    return up ? g.a_upper[i] : g.a_lower[i];
  }
  double side_y(int j, bool up) const {
    if (j == 0) return up ? 1.0 : 0.0;
    if (j == g.cols) return up ? 0.0 : 1.0;
    return up ? g.b_upper[j] : g.b_lower[j];
  }
  // The orthant, and the size of the terms it was formed from (where
  // that is much larger, digits were lost).
  struct term {
    double value, size;
  };
  term at(int i, int j, bool up_x, bool up_y) const {
    if (i == 0 || i == g.rows || j == 0 || j == g.cols) {
      const double v = side_x(i, up_x) * side_y(j, up_y);
      return {v, v};
    }
    const bool own_x = g.a[i] > 0.0, own_y = g.b[j] > 0.0;
    const double v = stored[i * kStride + j];
    if (up_x == own_x && up_y == own_y) return {v, v};
    if (up_y == own_y) return {side_y(j, up_y) - v, side_y(j, up_y)};  // the other side in X
    if (up_x == own_x) return {side_x(i, up_x) - v, side_x(i, up_x)};  // the other side in Y
    const double sx = side_x(i, up_x), sy = side_y(j, own_y);
    return {sx - sy + v, sx > sy ? sx : sy};  // both sides turned
  }
};

// The direction of a cell's tails along one item: the first category
// downwards, the last upwards, the others by their midpoint.
bool upwards(const double* bounds, int index, int count) {
  if (index == 0) return false;
  if (index == count - 1) return true;
  return bounds[index] + bounds[index + 1] > 0.0;
}

}  // namespace

void complete_grid(polychoric_grid& g) noexcept {
  g.a[0] = g.b[0] = -HUGE_VAL;
  g.a[g.rows] = HUGE_VAL;
  g.b[g.cols] = HUGE_VAL;
  for (int i = 0; i <= g.rows; ++i) {
    const bool end = i == 0 || i == g.rows;
    g.a_lower[i] = i == 0 ? 0.0 : i == g.rows ? 1.0 : normal_lower(g.a[i]);
    g.a_upper[i] = i == 0 ? 1.0 : i == g.rows ? 0.0 : normal_upper(g.a[i]);
    g.a_density[i] = end ? 0.0 : normal_density(g.a[i]);
  }
  for (int j = 0; j <= g.cols; ++j) {
    const bool end = j == 0 || j == g.cols;
    g.b_lower[j] = j == 0 ? 0.0 : j == g.cols ? 1.0 : normal_lower(g.b[j]);
    g.b_upper[j] = j == 0 ? 1.0 : j == g.cols ? 0.0 : normal_upper(g.b[j]);
    g.b_density[j] = end ? 0.0 : normal_density(g.b[j]);
  }
}

namespace {

// phi2 at every inner corner (0 on the border) and, as wanted, its first
// and second derivatives in rho (slope, bend).
void corner_densities(const polychoric_grid& g, double rho, rho_derivatives wanted, double* density,
                      double* slope, double* bend) {
  const bool second = wanted != rho_derivatives::first;
  const bool third = wanted == rho_derivatives::third;
  const density_at_rho phi2(rho);
  for (int i = 0; i <= g.rows; ++i) {
    for (int j = 0; j <= g.cols; ++j) {
      const int at = i * kStride + j;
      if (i == 0 || i == g.rows || j == 0 || j == g.cols) {
        density[at] = slope[at] = bend[at] = 0.0;
        continue;
      }
      const double x = g.a[i], y = g.b[j];
      density[at] = phi2(x, y);
      if (second) {
        const double l = log_density_slope(x, y, rho);
        slope[at] = density[at] * l;
        if (third) bend[at] = density[at] * (l * l + log_density_curvature(x, y, rho));
      }
    }
  }
}

// Every inner corner's orthant in its own direction (towards the tails of
// both its thresholds) by the tetrachoric series, where that is exact to
// rounding, and NaN at the others: the series' tables of the thresholds
// are shared by every corner on them, so that a corner costs no
// exponential.  All NaN where |rho| needs too many terms or a threshold is
// so far out (beyond 8) that the series could only lose digits.
void series_corners(const polychoric_grid& g, double rho, series_tables& tables, double* stored) {
  constexpr double kFarthest = 8.0;
  for (int i = 1; i < g.rows; ++i)
    for (int j = 1; j < g.cols; ++j) stored[i * kStride + j] = std::numeric_limits<double>::quiet_NaN();
  const int terms = series_terms(rho);
  if (terms == 0) return;
  const int rows = g.rows - 1, cols = g.cols - 1;
  for (int i = 1; i < g.rows; ++i)
    if (!(std::fabs(g.a[i]) <= kFarthest)) return;
  for (int j = 1; j < g.cols; ++j)
    if (!(std::fabs(g.b[j]) <= kFarthest)) return;
  // The tables of the last evaluation serve when its thresholds were
  // these, extended where this rho needs more terms.
  bool same = tables.rows == rows && tables.cols == cols;
  for (int i = 0; i < rows && same; ++i) same = tables.x[i] == -std::fabs(g.a[i + 1]);
  for (int j = 0; j < cols && same; ++j) same = tables.y[j] == -std::fabs(g.b[j + 1]);
  if (!same) {
    tables.rows = rows;
    tables.cols = cols;
    tables.terms = 0;
    for (int i = 0; i < rows; ++i) tables.x[i] = -std::fabs(g.a[i + 1]);
    for (int j = 0; j < cols; ++j) tables.y[j] = -std::fabs(g.b[j + 1]);
  }
  if (tables.terms < terms) {
    scaled_hermite(tables.x, rows, tables.terms, terms, tables.row);
    scaled_hermite(tables.y, cols, tables.terms, terms, tables.col);
    tables.terms = terms;
  }
  const hermite_table *row = tables.row, *col = tables.col;
  constexpr int kCorners = (max_categories - 1) * (max_categories - 1);
  double at_rho[kCorners], at_minus[kCorners], size[kCorners];
  series_sums(row, rows, col, cols, rho, terms, at_rho, at_minus, size);
  for (int i = 1; i < g.rows; ++i)
    for (int j = 1; j < g.cols; ++j) {
      const int c = (i - 1) * cols + (j - 1);
      const bool up_x = g.a[i] > 0.0, up_y = g.b[j] > 0.0;
      const double tail_x = up_x ? g.a_upper[i] : g.a_lower[i];
      const double tail_y = up_y ? g.b_upper[j] : g.b_lower[j];
      const double sum = up_x == up_y ? at_rho[c] : at_minus[c];
      stored[i * kStride + j] = series_orthant(sum, size[c], tail_x, tail_y, g.a_density[i], g.b_density[j]);
    }
}

// Cell (i, j)'s share of the corner values v: v(i+1, j+1) + v(i, j) - v(i, j+1) - v(i+1, j).
double cell_difference(const double* v, int i, int j) {
  const int ll = i * kStride + j, lu = ll + 1, ul = ll + kStride, uu = ul + 1;
  return (v[uu] + v[ll]) - (v[ul] + v[lu]);
}

void derivatives_from_corners(const polychoric_grid& g, rho_derivatives wanted, const double* slope,
                              const double* bend, model_table& m) {
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) {
      const int cell = i * g.cols + j;
      m.d1[cell] = cell_difference(m.density, i, j);
      if (wanted != rho_derivatives::first) m.d2[cell] = cell_difference(slope, i, j);
      if (wanted == rho_derivatives::third) m.d3[cell] = cell_difference(bend, i, j);
    }
}

}  // namespace

void evaluate_model(const polychoric_grid& g, double rho, rho_derivatives wanted, model_table& m,
                    bool relative) noexcept {
  plackett_nodes nodes;
  const auto orthant = [relative, &nodes](double h, double k, double r, const lower_tails* tails) {
    return relative ? bivariate_normal(h, k, r, &nodes, tails)
                    : bivariate_normal_rough(h, k, r, &nodes, tails);
  };
  double stored[kStride * kStride];
  series_corners(g, rho, m.series, stored);
  for (int i = 1; i < g.rows; ++i) {
    for (int j = 1; j < g.cols; ++j) {
      if (!std::isnan(stored[i * kStride + j])) continue;
      const double x = g.a[i], y = g.b[j];
      const bool up_x = x > 0.0, up_y = y > 0.0;
      // Phi of -x where x > 0, of x otherwise: the tails the grid holds.
      const lower_tails tails{up_x ? g.a_upper[i] : g.a_lower[i], up_y ? g.b_upper[j] : g.b_lower[j]};
      stored[i * kStride + j] = orthant(up_x ? -x : x, up_y ? -y : y, up_x == up_y ? rho : -rho, &tails);
    }
  }
  double slope[kStride * kStride];
  double bend[kStride * kStride];
  corner_densities(g, rho, wanted, m.density, slope, bend);
  const corner_orthants o{g, stored};
  for (int i = 0; i < g.rows; ++i) {
    const bool up_x = upwards(g.a, i, g.rows);
    for (int j = 0; j < g.cols; ++j) {
      const bool up_y = upwards(g.b, j, g.cols);
      // In direction (up_x, up_y) the cell is the orthant at its inner
      // corner, less those at the two corners beside it, plus the one at
      // its outer corner.
      const int ix = up_x ? i : i + 1, ox = up_x ? i + 1 : i;
      const int iy = up_y ? j : j + 1, oy = up_y ? j + 1 : j;
      const auto inner = o.at(ix, iy, up_x, up_y), outer = o.at(ox, oy, up_x, up_y);
      const auto beside_x = o.at(ox, iy, up_x, up_y), beside_y = o.at(ix, oy, up_x, up_y);
      double p = (inner.value + outer.value) - (beside_x.value + beside_y.value);
      const double size = std::max(std::max(inner.size, outer.size), std::max(beside_x.size, beside_y.size));
      if (p < kLostDigits * size) {
        if (i > 0 && i + 1 < g.rows)
          p = cell_by_quadrature(g.a[i], g.a[i + 1], g.b[j], g.b[j + 1], rho);
        else if (j > 0 && j + 1 < g.cols)
          p = cell_by_quadrature(g.b[j], g.b[j + 1], g.a[i], g.a[i + 1], rho);
        else  // a corner cell: one orthant, turned from its corner's own direction
          p = orthant(up_x ? -g.a[ix] : g.a[ix], up_y ? -g.b[iy] : g.b[iy], up_x == up_y ? rho : -rho,
                      nullptr);
      }
      m.p[i * g.cols + j] = p > 0.0 ? p : 0.0;
    }
  }
  derivatives_from_corners(g, wanted, slope, bend, m);
}

bool extend_model(const polychoric_grid& g, double to, double step, model_table& m) noexcept {
  // A term of the series is about step / (1 - |rho|) times the one before
  // (times a polynomial in the thresholds), so with the step below 2^-20
  // of that scale, the cubic term below 2^-54 of the cell and the
  // quadratic one below 2^-34, the quartic term is below rounding even
  // where the third derivative happens to vanish.
  if (!(std::fabs(step) <= 0x1p-20 * (1.0 - std::fabs(to)))) return false;
  const int cells = g.rows * g.cols;
  double p[kMaxCells];
  for (int cell = 0; cell < cells; ++cell) {
    if (m.p[cell] == 0.0 && m.d1[cell] == 0.0 && m.d2[cell] == 0.0 && m.d3[cell] == 0.0) {
      p[cell] = 0.0;
      continue;
    }
    const double quadratic = 0.5 * step * step * m.d2[cell];
    const double cubic = step * step * step * m.d3[cell] / 6.0;
    if (!(m.p[cell] > 0.0) || !(std::fabs(quadratic) <= 0x1p-34 * m.p[cell]) ||
        !(std::fabs(cubic) <= 0x1p-54 * m.p[cell]))
      return false;  // an underflowed cell, or too long a step for it
    p[cell] = m.p[cell] + (step * m.d1[cell] + (quadratic + cubic));
    if (!(p[cell] > 0.0)) return false;
  }
  std::copy(p, p + cells, m.p);
  double slope[kStride * kStride];
  double bend[kStride * kStride];
  corner_densities(g, to, rho_derivatives::third, m.density, slope, bend);
  derivatives_from_corners(g, rho_derivatives::third, slope, bend, m);
  return true;
}

namespace {

// d pi / d a_i of the cell just below a_i in column j (the cell's upper
// bound), and d pi' / d a_i of the same cell; the cell above a_i has the
// negatives.  Columns likewise, with the roles of the items exchanged.
struct bound_derivatives {
  double of_p, of_d1;
};

// One bound x of an item (a_i, or b_j with the items' roles exchanged):
// phi(x), the other item's bounds and count, and phi2 at the corners on
// x, the other item's bound k at density[k * step].
struct bound_line {
  double x, phi;
  const double* other;
  int other_count;
  const double* density;
  int step;
};

bound_line row_line(const polychoric_grid& g, const model_table& m, int i) {
  return {g.a[i], g.a_density[i], g.b, g.cols, m.density + i * kStride, 1};
}
bound_line col_line(const polychoric_grid& g, const model_table& m, int j) {
  return {g.b[j], g.b_density[j], g.a, g.rows, m.density + j, kStride};
}

// rho, 1 - rho^2 and its root, for every bound at one rho.
struct at_rho {
  double rho, as, root;
  explicit at_rho(double r) : rho(r), as((1.0 - r) * (1.0 + r)), root(std::sqrt(as)) {}
};

// The other item's inner bounds given X = x, standardised: (k - rho x) /
// sqrt(1 - rho^2) at z[k], 1 <= k < other_count, with their normal
// integrals (each bound is shared by the two cells beside it).
struct conditional_bounds {
  normal_point z[max_categories];
  conditional_bounds(const bound_line& l, const at_rho& r) {
    for (int k = 1; k < l.other_count; ++k) z[k] = normal_point_at((l.other[k] - r.rho * l.x) / r.root);
  }
};

// For the cell between the other item's bounds k and k + 1 (c: those of l).
bound_derivatives bound_at(const bound_line& l, const at_rho& r, const conditional_bounds& c, int k) {
  const double rho = r.rho, as = r.as;
  const double x = l.x;
  const bool lowest = k == 0, highest = k + 1 == l.other_count;
  // P(lo < Y < hi | X = x), as between() would give it from the bounds.
  const double conditional = lowest ? (highest ? 1.0 : c.z[k + 1].lower)
                             : highest ? c.z[k].upper
                                       : normal_between(c.z[k], c.z[k + 1]);
  const double of_p = l.phi * conditional;
  // d phi2(x, y) / dx = -phi2 (x - rho y) / (1 - rho^2), at the cell's two corners on x.
  auto dx = [&](int kk) {
    if (kk == 0 || kk == l.other_count) return 0.0;
    return -l.density[kk * l.step] * (x - rho * l.other[kk]) / as;
  };
  return {of_p, dx(k + 1) - dx(k)};
}

// p (d pi' - pi' d pi / pi) / pi: the change of one cell's term of the score.
double term_change(double p, double pi, double d1, const bound_derivatives& d) {
  if (!(p > 0.0)) return 0.0;
  return p * (d.of_d1 - d1 * d.of_p / pi) / pi;
}

}  // namespace

void score_derivatives_at(const polychoric_grid& g, double rho, const double* proportions,
                          const model_table& m, score_derivatives& out) noexcept {
  double h = 0.0;
  for (int cell = 0; cell < g.rows * g.cols; ++cell) {
    if (!(proportions[cell] > 0.0)) continue;
    const double ratio = m.d1[cell] / m.p[cell];
    h += proportions[cell] * (m.d2[cell] / m.p[cell] - ratio * ratio);
  }
  out.h = h;
  const at_rho r(rho);
  for (int i = 1; i < g.rows; ++i) {
    double sum = 0.0;
    const bound_line line = row_line(g, m, i);
    const conditional_bounds bounds(line, r);
    for (int j = 0; j < g.cols; ++j) {
      const bound_derivatives d = bound_at(line, r, bounds, j);
      const int below = (i - 1) * g.cols + j, above = i * g.cols + j;
      sum += term_change(proportions[below], m.p[below], m.d1[below], d) -
             term_change(proportions[above], m.p[above], m.d1[above], d);
    }
    out.row[i] = sum;
  }
  for (int j = 1; j < g.cols; ++j) {
    double sum = 0.0;
    const bound_line line = col_line(g, m, j);
    const conditional_bounds bounds(line, r);
    for (int i = 0; i < g.rows; ++i) {
      const bound_derivatives d = bound_at(line, r, bounds, i);
      const int left = i * g.cols + j - 1, right = i * g.cols + j;
      sum += term_change(proportions[left], m.p[left], m.d1[left], d) -
             term_change(proportions[right], m.p[right], m.d1[right], d);
    }
    out.col[j] = sum;
  }
}

void cell_scores_at(const polychoric_grid& g, double rho, const model_table& m,
                    cell_scores& out) noexcept {
  const at_rho r(rho);
  for (int cell = 0; cell < g.rows * g.cols; ++cell) {
    out.rho[cell] = m.d1[cell] / m.p[cell];
    out.row_upper[cell] = out.row_lower[cell] = out.col_upper[cell] = out.col_lower[cell] = 0.0;
  }
  // Bound a_i is the upper one of the cells below it and the lower one of
  // those above; b_j likewise.
  for (int i = 1; i < g.rows; ++i) {
    const bound_line line = row_line(g, m, i);
    const conditional_bounds bounds(line, r);
    for (int j = 0; j < g.cols; ++j) {
      const double of_p = bound_at(line, r, bounds, j).of_p;
      const int below = (i - 1) * g.cols + j, above = i * g.cols + j;
      out.row_upper[below] = of_p / m.p[below];
      out.row_lower[above] = -of_p / m.p[above];
    }
  }
  for (int j = 1; j < g.cols; ++j) {
    const bound_line line = col_line(g, m, j);
    const conditional_bounds bounds(line, r);
    for (int i = 0; i < g.rows; ++i) {
      const double of_p = bound_at(line, r, bounds, i).of_p;
      const int left = i * g.cols + j - 1, right = i * g.cols + j;
      out.col_upper[left] = of_p / m.p[left];
      out.col_lower[right] = -of_p / m.p[right];
    }
  }
}

}  // namespace tetrachoric::inline v2::detail
