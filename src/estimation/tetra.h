// The tetrachoric estimator TETRA.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Tetrachoric correlation of the 2 x 2 table  a b / c d  (a and b the first
// row, a and c the first column), with its asymptotic standard error `sd_r`,
// its standard error under zero correlation `sd_zero`, how it was obtained
// (`method_code`) and `fault`: 0 success, 1 no convergence within NITER
// failed tests, 2 a negative cell or an empty row or column.  The cells are
// only read; the five outputs are always written.
void TETRA(const double& a, const double& b, const double& c, const double& d,
           double& r, double& sd_r, double& sd_zero, std::int32_t& method_code,
           std::int32_t& fault);

}  // namespace tetrachoric
