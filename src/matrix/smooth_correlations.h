// Smoothing of a correlation matrix to the nearest positive semi-definite one.
#pragma once

#include <cstddef>
#include <tetrachoric/matrix.hpp>
#include <vector>

namespace tetrachoric::inline v2::detail {

// Fills m.smoothing, m.r_smoothed and the smallest eigenvalues from m.r.
void smooth_correlations(matrix_result& m, const matrix_options& o);

struct clipped_correlations {
  tetrachoric::smoothing smoothing;  // unchanged, clipped or failed
  std::vector<double> r;             // condensed order; all NaN when failed
  double smallest_eigenvalue_before, smallest_eigenvalue_after;  // NaN when not found
};

// The clipping of the correlations r (condensed order) of `items` items,
// which the caller has checked for NaN.
clipped_correlations clip_eigenvalues(const std::vector<double>& r, std::size_t items);

}  // namespace tetrachoric::inline v2::detail
