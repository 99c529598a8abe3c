// The classic interface of release 1.0: the estimator TETRA, the normal
// quantile PPND and the normal integral ALNORM, with their signatures of
// that release, and the arithmetic-fault handler that TETRA ends with.
//
// C++17.  New code should call tetrachoric::estimate (<tetrachoric/
// estimate.hpp>), which returns every fault as a value.  TETRA is estimate
// with algorithm::classic, its outputs and faults those of release 1.0; it
// leaves the caller's floating-point environment as it found it.
#ifndef TETRACHORIC_CLASSIC_HPP
#define TETRACHORIC_CLASSIC_HPP

#include <cstdint>

namespace tetrachoric {
inline namespace v2 {

// Tetrachoric correlation of the 2 x 2 table  a b / c d  (a and b the first
// row, a and c the first column), with its asymptotic standard error `sd_r`,
// its standard error under zero correlation `sd_zero`, how it was obtained
// (`method_code`) and `fault`: 0 success, 1 no convergence within 25 failed
// convergence tests, 2 a negative cell or an empty row or column.  The
// cells are only read; the five outputs are always written.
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
// routine "TETRA" and the statement number that estimate reports; TETRA
// then never returns.
void TETRA(const double& a, const double& b, const double& c, const double& d, double& r,
           double& sd_r, double& sd_zero, std::int32_t& method_code, std::int32_t& fault);

// Lower-tail percentage point of the standard normal distribution: the z
// with Phi(z) approximately p, by the rational approximations of algorithm
// AS 111 (Beasley and Springer, 1977).  `fault` is set to 0, or to 1 (with
// result 0.0) when p is outside (0, 1); its value on entry is never read.
double PPND(const double& p, std::int32_t& fault);

// Tail area of the standard normal distribution by the approximations of
// algorithm AS 66 (Hill, 1973): the area above x when `upper` is true,
// below x otherwise.  Always within [0, 1]; exactly 0 or 1 beyond the
// cut-offs.
double ALNORM(const double& x, const bool& upper);

// Error numbers of the arithmetic faults.
inline constexpr std::int32_t kDivisionByZero = 3;
inline constexpr std::int32_t kOverflow = 4;
inline constexpr std::int32_t kInvalidOperation = 6;
inline constexpr std::int32_t kSqrtOfNegative = 22;

// How TETRA ends on an arithmetic fault.  A handler must end the process
// (arithmetic_fault is noexcept: an exception ends it through
// std::terminate); if it returns, the default ending runs.
using arithmetic_fault_handler = void (*)(std::int32_t error_number, const char* routine,
                                          std::int32_t line);

// Installs `handler` (nullptr restores the default) and returns the previous
// one; process-wide.  The default writes a one-line report on standard
// error and ends the process with exit status 4.
arithmetic_fault_handler set_arithmetic_fault_handler(arithmetic_fault_handler handler) noexcept;

// Calls the installed handler, then the default ending.
[[noreturn]] void arithmetic_fault(std::int32_t error_number, const char* routine,
                                   std::int32_t line) noexcept;

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_CLASSIC_HPP
