// Eigenvalue clipping, the procedure of psych's cor.smooth (Revelle) and
// Stata's posdef: when the smallest eigenvalue of the correlation matrix R
// is below the machine epsilon, every eigenvalue below 1e-12 is raised to
// 1e-10, the eigenvalues are rescaled to sum to the number of items (R's
// trace), R is rebuilt as V diag(lambda) V', and the result is scaled back
// to a unit diagonal, D^-1/2 R D^-1/2.  A matrix that is already positive
// definite is left exactly as it is.
#include "matrix/smooth_correlations.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>

namespace tetrachoric {
namespace {

constexpr double kPositiveDefinite = std::numeric_limits<double>::epsilon();
constexpr double kClipBelow = 1e-12;
constexpr double kClipTo = 100 * kClipBelow;

void report(const matrix_options& o, std::size_t done) {
  if (o.progress && !o.progress(progress{stage::smoothing, done, 1})) throw cancelled();
}

}  // namespace

void smooth_correlations(matrix_result& m, const matrix_options& o) {
  const std::size_t items = m.items;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  m.r_smoothed.assign(m.r.size(), nan);
  for (const double r : m.r)
    if (std::isnan(r)) {
      m.smoothing = smoothing::not_possible;
      return;
    }
  report(o, 0);

  const auto n = static_cast<Eigen::Index>(items);
  Eigen::MatrixXd full(n, n);
  std::size_t p = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    full(i, i) = 1.0;
    for (Eigen::Index j = i + 1; j < n; ++j, ++p) full(i, j) = full(j, i) = m.r[p];
  }

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> before(full, Eigen::EigenvaluesOnly);
  m.smallest_eigenvalue_before = items == 0 ? nan : before.eigenvalues().minCoeff();
  if (items == 0 || m.smallest_eigenvalue_before >= kPositiveDefinite) {
    m.smoothing = smoothing::unchanged;
    m.r_smoothed = m.r;
    m.smallest_eigenvalue_after = m.smallest_eigenvalue_before;
    report(o, 1);
    return;
  }

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(full);
  Eigen::VectorXd lambda = solver.eigenvalues();
  for (Eigen::Index k = 0; k < n; ++k)
    if (lambda(k) < kClipBelow) lambda(k) = kClipTo;
  lambda *= static_cast<double>(items) / lambda.sum();
  const Eigen::MatrixXd& v = solver.eigenvectors();
  Eigen::MatrixXd rebuilt = v * lambda.asDiagonal() * v.transpose();
  const Eigen::VectorXd scale = rebuilt.diagonal().cwiseSqrt().cwiseInverse();
  rebuilt = scale.asDiagonal() * rebuilt * scale.asDiagonal();

  p = 0;
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i + 1; j < n; ++j, ++p)
      m.r_smoothed[p] = 0.5 * (rebuilt(i, j) + rebuilt(j, i));
  for (Eigen::Index i = 0; i < n; ++i) rebuilt(i, i) = 1.0;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> after(rebuilt, Eigen::EigenvaluesOnly);
  m.smallest_eigenvalue_after = after.eigenvalues().minCoeff();
  m.smoothing = smoothing::clipped;
  report(o, 1);
}

}  // namespace tetrachoric
