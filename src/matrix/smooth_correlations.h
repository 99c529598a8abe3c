// Smoothing of a correlation matrix to the nearest positive semi-definite one.
#pragma once

#include <tetrachoric/matrix.hpp>

namespace tetrachoric {

// Fills m.smoothing, m.r_smoothed and the smallest eigenvalues from m.r.
void smooth_correlations(matrix_result& m, const matrix_options& o);

}  // namespace tetrachoric
