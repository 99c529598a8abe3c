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
//
// method_code: 0 no estimate (fault 2, or fault 1 in the series phase);
// 1 secant on the quadrature (also with fault 1 in that phase); 2 closed
// form for a symmetric table; 3 an empty diagonal, r = -1 or +1; 4 no
// association after the correction; 6 or more the series' final term
// counter of a Newton estimate.  Negated (-1, -6 and below) for a table
// corrected by the half unit.  fault 1 also covers a secant phase that
// stalls at 0 or meets two equal quadrature values.
//
// An arithmetic fault (division by zero, overflow, invalid operation, the
// square root of a negative) ends the run through `arithmetic_fault` with
// routine "TETRA" and a statement number of estimation/fault_lines.h; TETRA
// then never returns.  It clears the floating-point fault flags on entry.
void TETRA(const double& a, const double& b, const double& c, const double& d, double& r,
           double& sd_r, double& sd_zero, std::int32_t& method_code, std::int32_t& fault);

}  // namespace tetrachoric
