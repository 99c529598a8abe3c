// Eigenvalue clipping, the procedure of psych's cor.smooth (Revelle) and
// Stata's posdef: when the smallest eigenvalue of the correlation matrix R
// is below the machine epsilon, every eigenvalue below 1e-12 is raised to
// 1e-10, the eigenvalues are rescaled to sum to the number of items (R's
// trace), R is rebuilt as V diag(lambda) V', and the result is scaled back
// to a unit diagonal, D^-1/2 R D^-1/2.  A matrix that is already positive
// definite is left exactly as it is.
//
// Whether R is positive definite, and its smallest eigenvalue, come from
// its tridiagonal form alone: Householder tridiagonalization, then
// bisection on Sturm sequence counts (Barth, Martin and Wilkinson 1967,
// as LAPACK's dstebz) for that one eigenvalue, a quarter of the time of
// every eigenvalue by the QR iteration.  Both are accurate to about the
// machine epsilon times the norm of R.
//
// Each eigen-solver's verdict is read: one that did not converge gives the
// state `failed`, never eigenvalues or a matrix built from what it left.
#include "matrix/smooth_correlations.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>
#include <utility>

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kPositiveDefinite = std::numeric_limits<double>::epsilon();
constexpr double kClipBelow = 1e-12;
constexpr double kClipTo = 100 * kClipBelow;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void report(const matrix_options& o, std::size_t done) {
  if (o.progress && !o.progress(progress{stage::smoothing, done, 1})) throw cancelled();
}

clipped_correlations failure(std::size_t pairs) {
  return {smoothing::failed, std::vector<double>(pairs, kNaN), kNaN, kNaN};
}

// The number of eigenvalues below x of the symmetric tridiagonal matrix of
// diagonal d and off-diagonal e: the negative pivots of the LDL' of T - xI.
// A pivot of 0 is moved to -pivmin, as in LAPACK, so that the recurrence
// divides by nothing smaller.
Eigen::Index eigenvalues_below(const Eigen::VectorXd& d, const Eigen::VectorXd& e, double x,
                               double pivmin) {
  Eigen::Index below = 0;
  double q = d(0) - x;
  for (Eigen::Index i = 0;; ++i) {
    if (std::fabs(q) < pivmin) q = -pivmin;
    below += q < 0.0 ? 1 : 0;
    if (i + 1 == d.size()) return below;
    q = (d(i + 1) - x) - e(i) * e(i) / q;
  }
}

// The smallest eigenvalue of that matrix, by bisection of the interval of
// Gershgorin's discs down to rounding, or to 2^-60 of the matrix's norm
// near 0.
double smallest_tridiagonal_eigenvalue(const Eigen::VectorXd& d, const Eigen::VectorXd& e) {
  const Eigen::Index n = d.size();
  double lo = HUGE_VAL, hi = -HUGE_VAL, largest_e2 = 1.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const double radius = (i > 0 ? std::fabs(e(i - 1)) : 0.0) + (i + 1 < n ? std::fabs(e(i)) : 0.0);
    lo = std::fmin(lo, d(i) - radius);
    hi = std::fmax(hi, d(i) + radius);
    if (i + 1 < n) largest_e2 = std::fmax(largest_e2, e(i) * e(i));
  }
  const double norm = std::fmax(std::fabs(lo), std::fabs(hi));
  const double pivmin = std::numeric_limits<double>::min() * largest_e2;
  const double floor = 0x1p-60 * norm;
  while (hi - lo > std::fmax(floor, kPositiveDefinite * std::fmax(std::fabs(lo), std::fabs(hi)))) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    (eigenvalues_below(d, e, mid, pivmin) >= 1 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

clipped_correlations clip_eigenvalues(const std::vector<double>& r, std::size_t items) {
  if (items == 0) return {smoothing::unchanged, r, kNaN, kNaN};
  const auto n = static_cast<Eigen::Index>(items);
  Eigen::MatrixXd full(n, n);
  std::size_t p = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    full(i, i) = 1.0;
    for (Eigen::Index j = i + 1; j < n; ++j, ++p) full(i, j) = full(j, i) = r[p];
  }

  const Eigen::Tridiagonalization<Eigen::MatrixXd> tridiagonal(full);
  const Eigen::VectorXd d = tridiagonal.diagonal(), e = tridiagonal.subDiagonal();
  if (!d.allFinite() || !e.allFinite()) return failure(r.size());
  const double smallest_before = smallest_tridiagonal_eigenvalue(d, e);
  if (smallest_before >= kPositiveDefinite)
    return {smoothing::unchanged, r, smallest_before, smallest_before};

  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(full);
  if (solver.info() != Eigen::Success) return failure(r.size());
  Eigen::VectorXd lambda = solver.eigenvalues();
  for (Eigen::Index k = 0; k < n; ++k)
    if (lambda(k) < kClipBelow) lambda(k) = kClipTo;
  lambda *= static_cast<double>(items) / lambda.sum();
  const Eigen::MatrixXd& v = solver.eigenvectors();
  Eigen::MatrixXd rebuilt = v * lambda.asDiagonal() * v.transpose();
  const Eigen::VectorXd scale = rebuilt.diagonal().cwiseSqrt().cwiseInverse();
  rebuilt = scale.asDiagonal() * rebuilt * scale.asDiagonal();

  clipped_correlations out{smoothing::clipped, std::vector<double>(r.size()), smallest_before,
                           kNaN};
  p = 0;
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i + 1; j < n; ++j, ++p)
      out.r[p] = 0.5 * (rebuilt(i, j) + rebuilt(j, i));
  for (Eigen::Index i = 0; i < n; ++i) rebuilt(i, i) = 1.0;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> after(rebuilt, Eigen::EigenvaluesOnly);
  if (after.info() != Eigen::Success) return failure(r.size());
  out.smallest_eigenvalue_after = after.eigenvalues().minCoeff();
  return out;
}

void smooth_correlations(matrix_result& m, const matrix_options& o) {
  for (const double r : m.r)
    if (std::isnan(r)) {
      m.smoothing = smoothing::not_possible;
      m.r_smoothed.assign(m.r.size(), kNaN);
      return;
    }
  report(o, 0);
  clipped_correlations c = clip_eigenvalues(m.r, m.items);
  m.smoothing = c.smoothing;
  m.r_smoothed = std::move(c.r);
  m.smallest_eigenvalue_before = c.smallest_eigenvalue_before;
  m.smallest_eigenvalue_after = c.smallest_eigenvalue_after;
  report(o, 1);
}

}  // namespace tetrachoric::inline v2::detail
