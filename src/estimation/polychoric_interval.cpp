// SYNOPSIS
//   interval_estimate confidence_interval(ordinal_table, options, level, how);
//   interval_estimate confidence_interval(ordinal_table, rows, cols, options, level, how);
//   interval_estimate polychoric_profile(ordinal_table, options, level, mode);
//
// DESCRIPTION
//   The profile-likelihood interval of the polychoric correlation of an
//   r x c table: the rho with
//     G2(rho) = 2 sum_ij n_ij log(pi_ij(best) / pi_ij(a(rho), b(rho); rho)) <= z^2,
//   `best` the maximum of the likelihood, a(rho), b(rho) the thresholds
//   that maximise it at rho (or the fixed ones).  The table is that of the
//   estimate: empty rows and columns dropped, nothing added to an empty
//   cell; one that reduces to 2 x 2 is the 2 x 2 interval.
//
//   With thresholds re-fitted, `best` is the joint maximum over rho and
//   the r + c - 2 thresholds, found by Newton's method from the two-step
//   estimate (a few thousandths apart in tables of a hundred); a table on a
//   monotone path is fitted exactly at rho = +-1 (the saturated table).
//   The fit at a fixed rho is Newton's method in the thresholds with the
//   exact Hessian where it is negative definite and the expected
//   information otherwise, steps halved while l would fall or the
//   thresholds would leave their order; each fit starts from the previous
//   one moved along the tangent d(a, b)/drho = -H_ab^-1 H_ab,rho.  By the
//   envelope theorem the slope of the profile is the partial derivative in
//   rho at the fitted thresholds, sum n_ij pi_ij' / pi_ij, so each bound is
//   found by Newton's method on sqrt(G2) - z, kept in the bracket between the
//   estimate and the end of (-1, 1) on that side, as for 2 x 2 tables, and
//   taken once G2 - z^2 is within the rounding of G2.  Near an end, where
//   the last fit's thresholds can leave a counted cell without
//   probability, the fits follow the path to the next rho in halves.  The
//   fits run on the counts scaled by a power of two to a largest count
//   near 1, which moves no maximum; G2 and the quantile scale with them.
//
//   With the thresholds held (at their two-step values, for the coverage
//   study, or given), G2 is against the maximum over rho alone and each
//   evaluation is one model.
//
//   The derivatives of a cell in its bounds: for its upper row bound x,
//     d pi / dx       = phi(x) P(b_j < Y < b_(j+1) | X = x),
//     d2 pi / dx2     = -x d pi / dx - rho (phi2(x, b_(j+1)) - phi2(x, b_j)),
//     d2 pi / dx drho = d pi' / dx, with d phi2(x, y) / dx = -phi2 (x - rho y) / (1 - rho^2),
//     d2 pi / dx dy   = phi2(x, y) for its upper column bound y,
//   the lower bounds with the opposite sign each.

#include "estimation/polychoric_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "estimation/floating_point_environment.h"
#include "estimation/polychoric_estimate.h"
#include "estimation/polychoric_model.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
using namespace detail;  // the estimator's parts

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int kStride = max_categories + 1;
// rho and at most 31 thresholds of each item.
constexpr int kMaxParameters = 2 * max_categories - 1;
constexpr int kMaxFitIterations = 60;
constexpr int kMaxRootIterations = 100;
// The likelihood evaluations one interval may take: an ordinary table
// needs about 20, one of a total far below 1 a few hundred; the nested
// searches (roots, path steps, fits, step halvings) could otherwise run
// for seconds on counts near the smallest doubles before giving up.
constexpr int kMaxEvaluations = 4000;
// A fit's Newton step below this in every parameter changes l by its
// square times the information: far below the bounds' accuracy.
constexpr double kFitTolerance = 1e-10;
// A step below this is Newton's in the quadratic region, taken even where
// rounding makes l look flat or falling.
constexpr double kShortStep = 1e-4;
// A bound's last Newton step, relative to 1 - |rho|: the root converges
// quadratically, so the point it lands on is within the square of this
// (times the statistic's curvature), far below the rounding of G2.
constexpr double kRootTolerance = 1e-10;

interval_estimate failed(status s, interval_method how, int evaluations = 0) {
  return {s, kNaN, kNaN, how, evaluations};
}

// P(lo < Z < hi) for a standard normal Z, infinite bounds allowed.
double between(double lo, double hi) {
  if (!(lo < hi)) return 0.0;
  if (lo == -kInf) return hi == kInf ? 1.0 : normal_lower(hi);
  if (hi == kInf) return normal_upper(lo);
  return normal_between(lo, hi);
}

// The counts whose likelihood is profiled, row by row.
struct counts_table {
  int rows, cols;
  double n[kMaxCells];
  double total;
};

// The logarithms of cell probabilities that sum to 1; a cell above 1/2
// takes its logarithm from the sum of the others through log1p, so that
// its count times the rounding of its logarithm does not set the noise of
// G2 in a table with one dominant cell.
void cell_logs(const double* p, int cells, double* out) {
  const int largest = static_cast<int>(std::max_element(p, p + cells) - p);
  double rest = 0.0;
  for (int cell = 0; cell < cells; ++cell) {
    if (cell == largest) continue;
    rest += p[cell];
    out[cell] = p[cell] > 0.0 ? std::log(p[cell]) : -kInf;
  }
  out[largest] = p[largest] > 0.5 ? std::log1p(-rest) : std::log(p[largest]);
}

// The cells at rho = +1 (X = Y) or -1 (X = -Y) on the grid: the normal
// probability of the overlap of the two categories' intervals.
void cells_at_end(const polychoric_grid& g, double end, double* p) {
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) {
      const double lo = end > 0.0 ? g.b[j] : -g.b[j + 1], hi = end > 0.0 ? g.b[j + 1] : -g.b[j];
      p[i * g.cols + j] = between(std::max(g.a[i], lo), std::min(g.a[i + 1], hi));
    }
}

// 2 sum n (log_ref - log p) over the counted cells: +infinity where one
// has no probability.
double statistic(const counts_table& t, const double* log_ref, const double* p) {
  const int cells = t.rows * t.cols;
  for (int cell = 0; cell < cells; ++cell)
    if (t.n[cell] > 0.0 && !(p[cell] > 0.0)) return kInf;
  double logs[kMaxCells];
  cell_logs(p, cells, logs);
  double sum = 0.0;
  for (int cell = 0; cell < cells; ++cell)
    if (t.n[cell] > 0.0) sum += t.n[cell] * (log_ref[cell] - logs[cell]);
  return 2.0 * sum;
}

// The model at one point of (rho, thresholds).
struct point {
  polychoric_grid g;
  double rho;
  model_table m;
  double l;  // sum n log pi; -infinity where a counted cell has no probability
};

// The gradient and Hessian of l in (rho, a_1 .. a_(r-1), b_1 .. b_(c-1))
// (in that order), and the expected information n sum dpi dpi^T / pi.
struct derivatives {
  int dim;
  double gradient[kMaxParameters];
  double hessian[kMaxParameters * kMaxParameters];
  double information[kMaxParameters * kMaxParameters];
};

class profile_model {
 public:
  explicit profile_model(const counts_table& t) : t_(t) {}

  int evaluations() const { return evaluations_; }
  bool spent() const { return evaluations_ >= kMaxEvaluations; }

  // The cells and l at p's rho and thresholds.
  void evaluate(point& p) {
    ++evaluations_;
    complete_grid(p.g);
    evaluate_model(p.g, p.rho, rho_derivatives::second, p.m);
    double l = 0.0;
    for (int cell = 0; cell < t_.rows * t_.cols; ++cell) {
      if (!(t_.n[cell] > 0.0)) continue;
      if (!(p.m.p[cell] > 0.0)) {
        l = -kInf;
        break;
      }
      l += t_.n[cell] * std::log(p.m.p[cell]);
    }
    p.l = l;
  }

  void derivatives_at(const point& p, derivatives& out) const {
    const polychoric_grid& g = p.g;
    const int rows = g.rows, cols = g.cols, dim = rows + cols - 1;
    out.dim = dim;
    std::fill(out.gradient, out.gradient + dim, 0.0);
    std::fill(out.hessian, out.hessian + dim * kMaxParameters, 0.0);
    std::fill(out.information, out.information + dim * kMaxParameters, 0.0);
    const double rho = p.rho, as = (1.0 - rho) * (1.0 + rho), s = std::sqrt(as);
    const double* density = p.m.density;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        const int cell = i * cols + j;
        const double pi = p.m.p[cell], n = t_.n[cell];
        if (!(pi > 0.0)) continue;
        // The parameters this cell depends on: rho, its row bounds, its
        // column bounds; their first derivatives and the second ones.
        int index[5], bound[5];
        double d[5], sign[5], dd[5][5] = {};
        index[0] = 0;
        d[0] = p.m.d1[cell];
        dd[0][0] = p.m.d2[cell];
        int k = 1;
        for (int side = 0; side < 2; ++side) {
          const int xi = i + side;  // the lower bound a_i, then the upper a_(i+1)
          if (xi == 0 || xi == rows) continue;
          const double sg = side == 0 ? -1.0 : 1.0, x = g.a[xi];
          const double lo = j == 0 ? -kInf : (g.b[j] - rho * x) / s;
          const double hi = j + 1 == cols ? kInf : (g.b[j + 1] - rho * x) / s;
          const double c = normal_density(x) * between(lo, hi);
          const double dlo = density[xi * kStride + j], dhi = density[xi * kStride + j + 1];
          const double slope_hi = j + 1 < cols ? -dhi * (x - rho * g.b[j + 1]) / as : 0.0;
          const double slope_lo = j > 0 ? -dlo * (x - rho * g.b[j]) / as : 0.0;
          index[k] = xi;
          bound[k] = xi;
          sign[k] = sg;
          d[k] = sg * c;
          dd[k][k] = sg * (-x * c - rho * (dhi - dlo));
          dd[0][k] = dd[k][0] = sg * (slope_hi - slope_lo);
          ++k;
        }
        const int row_entries = k;
        for (int side = 0; side < 2; ++side) {
          const int yj = j + side;
          if (yj == 0 || yj == cols) continue;
          const double sg = side == 0 ? -1.0 : 1.0, y = g.b[yj];
          const double lo = i == 0 ? -kInf : (g.a[i] - rho * y) / s;
          const double hi = i + 1 == rows ? kInf : (g.a[i + 1] - rho * y) / s;
          const double c = normal_density(y) * between(lo, hi);
          const double dlo = density[i * kStride + yj], dhi = density[(i + 1) * kStride + yj];
          const double slope_hi = i + 1 < rows ? -dhi * (y - rho * g.a[i + 1]) / as : 0.0;
          const double slope_lo = i > 0 ? -dlo * (y - rho * g.a[i]) / as : 0.0;
          index[k] = rows - 1 + yj;
          sign[k] = sg;
          d[k] = sg * c;
          dd[k][k] = sg * (-y * c - rho * (dhi - dlo));
          dd[0][k] = dd[k][0] = sg * (slope_hi - slope_lo);
          for (int r = 1; r < row_entries; ++r)
            dd[r][k] = dd[k][r] = sign[r] * sg * density[bound[r] * kStride + yj];
          ++k;
        }
        const double w = n / pi;
        for (int u = 0; u < k; ++u) {
          if (n > 0.0) out.gradient[index[u]] += w * d[u];
          for (int v = 0; v < k; ++v) {
            const int at = index[u] * kMaxParameters + index[v];
            if (n > 0.0) out.hessian[at] += w * (dd[u][v] - d[u] * d[v] / pi);
            out.information[at] += t_.total * d[u] * d[v] / pi;
          }
        }
      }
    }
  }

 private:
  const counts_table& t_;
  int evaluations_ = 0;
};

// Solves A x = b for the block of `m` (stride kMaxParameters) from row and
// column `from` to `dim`, negated when `negate`, by Cholesky's
// factorisation; false unless that block is positive definite.
bool solve(const double* m, int from, int dim, bool negate, const double* b, double* x) {
  const int size = dim - from;
  double l[kMaxParameters * kMaxParameters];
  const double sign = negate ? -1.0 : 1.0;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c <= r; ++c) {
      double sum = sign * m[(from + r) * kMaxParameters + from + c];
      for (int k = 0; k < c; ++k) sum -= l[r * kMaxParameters + k] * l[c * kMaxParameters + k];
      if (r == c) {
        if (!(sum > 0.0)) return false;
        l[r * kMaxParameters + r] = std::sqrt(sum);
      } else {
        l[r * kMaxParameters + c] = sum / l[c * kMaxParameters + c];
      }
    }
  }
  for (int r = 0; r < size; ++r) {
    double sum = b[r];
    for (int k = 0; k < r; ++k) sum -= l[r * kMaxParameters + k] * x[k];
    x[r] = sum / l[r * kMaxParameters + r];
  }
  for (int r = size - 1; r >= 0; --r) {
    double sum = x[r];
    for (int k = r + 1; k < size; ++k) sum -= l[k * kMaxParameters + r] * x[k];
    x[r] = sum / l[r * kMaxParameters + r];
  }
  return true;
}

// Sets `to` to `from` moved by scale * step in the parameters from
// `first` on (0: rho too), false where rho leaves (-1, 1) or the
// thresholds their order.
bool moved(const point& from, int first, const double* step, double scale, point& to) {
  const polychoric_grid& g = from.g;
  to.g.rows = g.rows;
  to.g.cols = g.cols;
  to.rho = from.rho;
  std::copy(g.a, g.a + g.rows + 1, to.g.a);
  std::copy(g.b, g.b + g.cols + 1, to.g.b);
  int k = 0;
  if (first == 0) {
    to.rho += scale * step[k++];
    if (!(std::fabs(to.rho) < 1.0)) return false;
  }
  for (int i = 1; i < g.rows; ++i) to.g.a[i] += scale * step[k++];
  for (int j = 1; j < g.cols; ++j) to.g.b[j] += scale * step[k++];
  for (int i = 1; i < g.rows; ++i)
    if (!std::isfinite(to.g.a[i]) || (i > 1 && !(to.g.a[i] > to.g.a[i - 1]))) return false;
  for (int j = 1; j < g.cols; ++j)
    if (!std::isfinite(to.g.b[j]) || (j > 1 && !(to.g.b[j] > to.g.b[j - 1]))) return false;
  return true;
}

// The maximum of l over the thresholds (and rho when `joint`) by Newton's
// method from *current, which must have a finite l; *current is then the
// fit and d its derivatives.  `spare` is the buffer for trial points.
bool fit(profile_model& model, point*& current, point*& spare, bool joint, derivatives& d) {
  const int first = joint ? 0 : 1;
  for (int iteration = 0; iteration < kMaxFitIterations; ++iteration) {
    if (model.spent()) return false;
    model.derivatives_at(*current, d);
    // The Newton step solves -H x = g; where H is not negative definite
    // (far from the fit) the expected information gives a step that
    // climbs all the same.
    double step[kMaxParameters];
    if (!solve(d.hessian, first, d.dim, true, d.gradient + first, step) &&
        !solve(d.information, first, d.dim, false, d.gradient + first, step))
      return false;
    double largest = 0.0;
    for (int k = 0; k < d.dim - first; ++k) largest = std::fmax(largest, std::fabs(step[k]));
    if (!std::isfinite(largest)) return false;
    if (largest <= kFitTolerance) return true;
    const bool short_step = largest < kShortStep;
    double scale = 1.0;
    for (int halvings = 0;; ++halvings) {
      if (moved(*current, first, step, scale, *spare)) {
        model.evaluate(*spare);
        if (short_step ? spare->l > -kInf : spare->l >= current->l) break;
      }
      if (halvings == 60 || model.spent()) return false;
      scale *= 0.5;
    }
    std::swap(current, spare);
  }
  return false;
}

// The search of the bounds: G2 and its slope at any rho of (-1, 1), the
// thresholds fitted (each fit from the last, along its tangent) or fixed.
// The joint maximum uses its buffers too.
class search {
 public:
  search(profile_model& model, const counts_table& t, const double* log_ref, bool refit)
      : model_(model), t_(t), log_ref_(log_ref), refit_(refit) {
    good_ = &buffers_[0];
    a_ = &buffers_[1];
    b_ = &buffers_[2];
    std::fill(tangent_, tangent_ + kMaxParameters, 0.0);
    std::fill(start_tangent_, start_tangent_ + kMaxParameters, 0.0);
  }

  // Every search starts from the thresholds g at rho.
  void set_start(const polychoric_grid& g, double rho) {
    start_ = g;
    start_rho_ = rho;
    std::fill(start_tangent_, start_tangent_ + kMaxParameters, 0.0);
  }

  // The joint maximum over rho and the thresholds, by Newton's method from
  // (g, rho), which becomes the searches' start (with its tangent); false
  // when it is not found.
  bool fit_jointly(const polychoric_grid& g, double rho) {
    a_->g = g;
    a_->rho = rho;
    model_.evaluate(*a_);
    if (!(a_->l > -kInf) || !fit(model_, a_, b_, true, d_)) return false;
    std::swap(good_, a_);
    tangent_of(d_);
    start_ = good_->g;
    start_rho_ = good_->rho;
    std::copy(tangent_, tangent_ + kMaxParameters, start_tangent_);
    return true;
  }

  // The last fit (the joint maximum after fit_jointly).
  const point& last() const { return *good_; }

  void restart() {
    good_->g = start_;
    good_->rho = start_rho_;
    std::copy(start_tangent_, start_tangent_ + kMaxParameters, tangent_);
  }

  bool evaluate(double rho, double& g2, double& slope) {
    if (!refit_) {
      good_->rho = rho;
      model_.evaluate(*good_);
      g2 = statistic(t_, log_ref_, good_->m.p);
      slope = -2.0 * score(*good_);
      return true;
    }
    // Where the fit at rho cannot start from the last one (a counted cell
    // without probability there, near an end) or does not settle, the
    // path is followed in shorter steps: the fit halfway first.
    int failures = 0;
    for (int steps = 0; steps < kMaxPathSteps; ++steps) {
      double x = rho;
      while (!fitted_at(x)) {
        if (++failures == kMaxPathSteps) return false;
        x = good_->rho + 0.5 * (x - good_->rho);
      }
      if (x == rho) {
        g2 = statistic(t_, log_ref_, good_->m.p);
        slope = -2.0 * d_.gradient[0];
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr int kMaxPathSteps = 64;

  // The fit at x from the last one moved along its tangent (or as it is
  // where that leaves the thresholds' order or the model); on success it
  // becomes the last fit.
  bool fitted_at(double x) {
    bool started = moved(*good_, 1, tangent_, x - good_->rho, *a_);
    if (started) {
      a_->rho = x;
      model_.evaluate(*a_);
      started = a_->l > -kInf;
    }
    if (!started) {
      moved(*good_, 1, tangent_, 0.0, *a_);
      a_->rho = x;
      model_.evaluate(*a_);
      if (!(a_->l > -kInf)) return false;
    }
    if (!fit(model_, a_, b_, false, d_)) return false;
    std::swap(good_, a_);
    tangent_of(d_);
    return true;
  }

  // dl/drho at fixed thresholds.
  double score(const point& p) const {
    double sum = 0.0;
    for (int cell = 0; cell < t_.rows * t_.cols; ++cell)
      if (t_.n[cell] > 0.0) sum += t_.n[cell] * p.m.d1[cell] / p.m.p[cell];
    return sum;
  }

  // d(a, b)/drho = (-H_ab)^-1 H_ab,rho at a fit; 0 where that block is not
  // definite.
  void tangent_of(const derivatives& d) {
    double column[kMaxParameters];
    for (int k = 1; k < d.dim; ++k) column[k - 1] = d.hessian[k * kMaxParameters];
    if (!solve(d.hessian, 1, d.dim, true, column, tangent_))
      std::fill(tangent_, tangent_ + kMaxParameters, 0.0);
  }

  profile_model& model_;
  const counts_table& t_;
  const double* log_ref_;
  bool refit_;
  point buffers_[3];
  point* good_;  // the last fit
  point* a_;     // the next one's
  point* b_;     // its trial points
  double tangent_[kMaxParameters];
  polychoric_grid start_;
  double start_rho_ = 0.0;
  double start_tangent_[kMaxParameters];
  derivatives d_;
};

// The bound between `inside` (G2 below q: the estimate) and `end` (-1 or
// +1, where G2 is `g2_end`), from `start`: Newton's method on G2 - q in a
// bracket, bisection where a step would leave it.  NaN when it does not
// settle.
double bound(search& s, double noise, double inside, double end, double g2_end, double start,
             double q) {
  if (g2_end <= q) return end;
  double in = inside, out = end;  // G2 - q < 0 at in, > 0 at out
  double rho = start;
  if (!(std::fabs(rho - in) < std::fabs(out - in)) || (rho - in) * (out - in) <= 0.0)
    rho = 0.5 * (in + out);
  for (int i = 0; i < kMaxRootIterations; ++i) {
    double g2 = 0, slope = 0;
    if (!s.evaluate(rho, g2, slope)) return kNaN;
    const double f = g2 - q;
    if (std::fabs(f) <= noise) return rho;  // at the root to G2's rounding
    if (f < 0.0)
      in = rho;
    else
      out = rho;
    // Newton's step on sqrt(G2) - sqrt(q), the signed root of the
    // statistic, which is nearly linear in rho where G2 is nearly
    // quadratic: fewer steps than on G2 itself from a start far out.
    double next = g2 > 0.0 ? rho - 2.0 * std::sqrt(g2) * (std::sqrt(g2) - std::sqrt(q)) / slope
                           : rho - f / slope;
    const bool newton = std::isfinite(next) && (next - in) * (out - next) > 0.0;
    if (!newton) next = 0.5 * (in + out);
    if (newton && std::fabs(next - rho) <= kRootTolerance * (1.0 - std::fabs(rho))) return next;
    if (std::fabs(out - in) <= 4.0 * kEpsilon) return next;
    rho = next;
  }
  return kNaN;
}

// What G2 can be trusted to: each counted cell's count times the rounding
// of its logarithm, with a margin.
double noise_of(const counts_table& t, const double* log_ref) {
  double sum = 0.0;
  for (int cell = 0; cell < t.rows * t.cols; ++cell)
    if (t.n[cell] > 0.0) sum += t.n[cell] * std::fmax(1.0, std::fabs(log_ref[cell]));
  return 32.0 * kEpsilon * sum;
}

// The interval of the counts `t` on the grid of thresholds `g` (the
// two-step or given ones), whose estimate at those thresholds is `r`
// (+-1 on a monotone path) with standard error `se` (the Wald bounds start
// the searches).  The counts are scaled by 2^shift (largest near 1, so
// that neither tiny nor huge counts lose the fits' digits, which the
// scale leaves where they are); G2 scales with them, and so the quantile.
interval_estimate profile_on_grid(counts_table& t, const polychoric_grid& grid, double r,
                                  double se, bool refit, double level) {
  const interval_method how = interval_method::profile;
  const int cells = t.rows * t.cols;
  double largest = 0.0;
  for (int cell = 0; cell < cells; ++cell) largest = std::fmax(largest, t.n[cell]);
  const int shift = -std::ilogb(largest);
  for (int cell = 0; cell < cells; ++cell) t.n[cell] = std::ldexp(t.n[cell], shift);
  t.total = 0.0;
  for (int cell = 0; cell < cells; ++cell) t.total += t.n[cell];
  const double z = -normal_quantile(0.5 * (1.0 - level));
  const double q = std::ldexp(z * z, shift);
  profile_model model(t);

  // The best fit: its log-probabilities and rho.
  double log_ref[kMaxCells];
  double rho_hat = r;
  polychoric_grid g = grid;
  complete_grid(g);
  double g2_minus = kInf, g2_plus = kInf;
  search s(model, t, log_ref, refit);
  s.set_start(g, r);
  if (refit) {
    const int direction = monotone_direction(t.n, t.rows, t.cols);
    if (std::fabs(r) == 1.0) {
      // On a monotone path the saturated table is the model at +-1.
      for (int cell = 0; cell < cells; ++cell)
        log_ref[cell] = t.n[cell] > 0.0 ? std::log(t.n[cell] / t.total) : -kInf;
    } else {
      if (!s.fit_jointly(g, r)) return failed(status::no_convergence, how, model.evaluations());
      rho_hat = s.last().rho;
      cell_logs(s.last().m.p, cells, log_ref);
    }
    g2_minus = direction < 0 ? 0.0 : kInf;
    g2_plus = direction > 0 ? 0.0 : kInf;
  } else {
    double p[kMaxCells] = {};
    if (std::fabs(r) == 1.0) {
      cells_at_end(g, r, p);
    } else {
      s.restart();
      double g2 = 0.0, slope = 0.0;
      s.evaluate(r, g2, slope);
      std::copy(s.last().m.p, s.last().m.p + cells, p);
    }
    for (int cell = 0; cell < cells; ++cell)
      if (t.n[cell] > 0.0 && !(p[cell] > 0.0)) return failed(status::no_convergence, how);
    cell_logs(p, cells, log_ref);
    double end[kMaxCells] = {};  // set up to the shape; zero beyond it
    cells_at_end(g, -1.0, end);
    g2_minus = statistic(t, log_ref, end);
    cells_at_end(g, 1.0, end);
    g2_plus = statistic(t, log_ref, end);
  }
  const double noise = noise_of(t, log_ref);

  // The Wald bounds, the searches' starts.
  result e;
  e.state = status::ok;
  e.r = r;
  e.se = se;
  const interval wald = confidence_interval(e, level);
  const bool wald_ok = std::isfinite(wald.lower) && std::isfinite(wald.upper) && se > 0.0;
  double lower = -1.0, upper = 1.0;
  if (rho_hat > -1.0) {
    s.restart();
    lower = bound(s, noise, rho_hat, -1.0, g2_minus, wald_ok ? wald.lower : kNaN, q);
  }
  if (rho_hat < 1.0 && !std::isnan(lower)) {
    s.restart();
    upper = bound(s, noise, rho_hat, 1.0, g2_plus, wald_ok ? wald.upper : kNaN, q);
  }
  if (std::isnan(lower) || std::isnan(upper))
    return failed(status::no_convergence, how, model.evaluations());
  return {status::ok, lower, upper, how, model.evaluations()};
}

interval_estimate wald_interval(const polychoric_result& e, double level) {
  if (e.state != status::ok) return failed(e.state, interval_method::wald);
  result r;
  r.state = status::ok;
  r.r = e.r;
  r.se = e.se;
  // As for the 2 x 2 Wald interval: round to nearest, no flag left behind.
  const floating_point_environment own;
  const interval i = confidence_interval(r, level);
  return {status::ok, i.lower, i.upper, interval_method::wald, 0};
}

}  // namespace

namespace detail {

interval_estimate polychoric_profile(const ordinal_table& t, const options& o, double level,
                                     profile_thresholds mode) noexcept {
  const interval_method how = interval_method::profile;
  const floating_point_environment own;
  // The estimate of the observed table (nothing added to an empty cell of
  // a table larger than 2 x 2 under the default options) checks the table
  // and gives its thresholds and shape.
  const polychoric_result e = polychoric(t, options{});
  if (e.state != status::ok) return failed(e.state, how);
  int row_of[max_categories], col_of[max_categories];
  int rows = 0, cols = 0;
  for (int i = 0; i < t.rows; ++i) {
    bool any = false;
    for (int j = 0; j < t.cols; ++j) any = any || t.counts[i * t.cols + j] > 0.0;
    if (any) row_of[rows++] = i;
  }
  for (int j = 0; j < t.cols; ++j) {
    bool any = false;
    for (int i = 0; i < t.rows; ++i) any = any || t.counts[i * t.cols + j] > 0.0;
    if (any) col_of[cols++] = j;
  }
  if (rows == 2 && cols == 2) {
    auto at = [&](int i, int j) { return t.counts[row_of[i] * t.cols + col_of[j]]; };
    return confidence_interval(table{at(0, 0), at(0, 1), at(1, 0), at(1, 1)}, o, level, how);
  }
  if (o.algorithm == algorithm::classic) return failed(status::bad_options, how);
  counts_table c;
  c.rows = rows;
  c.cols = cols;
  c.total = 0.0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      c.n[i * cols + j] = t.counts[row_of[i] * t.cols + col_of[j]];
      c.total += c.n[i * cols + j];
    }
  polychoric_grid g;
  g.rows = rows;
  g.cols = cols;
  // The thresholds of the kept categories: the one after the k-th kept
  // row is the table's after that row.
  for (int k = 1; k < rows; ++k) g.a[k] = e.row_thresholds[row_of[k - 1]];
  for (int k = 1; k < cols; ++k) g.b[k] = e.col_thresholds[col_of[k - 1]];
  complete_grid(g);
  return profile_on_grid(c, g, e.r, e.se, mode == profile_thresholds::refitted, level);
}

}  // namespace detail

interval_estimate confidence_interval(const ordinal_table& t, const options& o, double level,
                                      interval_method how) noexcept {
  if (check(o) != status::ok || !(level > 0.0 && level < 1.0))
    return failed(status::bad_options, how);
  if (how == interval_method::wald) return wald_interval(polychoric(t, o), level);
  return polychoric_profile(t, o, level, profile_thresholds::refitted);
}

interval_estimate confidence_interval(const ordinal_table& t, const double* row_thresholds,
                                      const double* col_thresholds, const options& o,
                                      double level, interval_method how) noexcept {
  if (check(o) != status::ok || !(level > 0.0 && level < 1.0))
    return failed(status::bad_options, how);
  if (row_thresholds == nullptr || col_thresholds == nullptr)
    return failed(status::invalid_operation, how);
  if (how == interval_method::wald)
    return wald_interval(polychoric(t, row_thresholds, col_thresholds, o), level);
  if (t.counts != nullptr && t.rows == 2 && t.cols == 2)
    return confidence_interval(table{t.counts[0], t.counts[1], t.counts[2], t.counts[3]},
                               row_thresholds[0], col_thresholds[0], o, level, how);
  const floating_point_environment own;
  if (o.algorithm == algorithm::classic) return failed(status::bad_options, how);
  // The given-threshold estimate checks the table and the thresholds; every
  // cell, also of an empty row or column, is part of the model.
  const polychoric_result e = polychoric(t, row_thresholds, col_thresholds, options{});
  if (e.state != status::ok) return failed(e.state, how);
  counts_table c;
  c.rows = t.rows;
  c.cols = t.cols;
  c.total = 0.0;
  for (int cell = 0; cell < t.rows * t.cols; ++cell) {
    c.n[cell] = t.counts[cell];
    c.total += c.n[cell];
  }
  polychoric_grid g;
  g.rows = t.rows;
  g.cols = t.cols;
  for (int i = 1; i < t.rows; ++i) g.a[i] = row_thresholds[i - 1];
  for (int j = 1; j < t.cols; ++j) g.b[j] = col_thresholds[j - 1];
  complete_grid(g);
  return profile_on_grid(c, g, e.r, e.se, false, level);
}

}  // namespace tetrachoric
