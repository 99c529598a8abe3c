// Detection of arithmetic faults through the floating-point exception flags.
//
// The estimator runs with the flags of division by zero, overflow and
// invalid operation clear (see floating_point_environment.h), and after each
// statement that could raise one of them it tests the flags; a raised flag
// becomes the statement's arithmetic_error, which the routine returns at
// once.  The flags are sticky, so a statement of several operations is
// covered by one test, intermediate results included: an overflow inside an
// expression is found even when a later operation brings the value back
// into range, and the first fault wins its own error number (an overflow
// that goes on to produce a NaN is reported as an overflow).  Underflow and
// inexact results are not faults and are never tested.
//
// The values a statement computed are handed to the test.  An empty asm
// statement takes them as inputs, so the compiler has to finish computing
// them before it reads the flags; without that it could sink the arithmetic
// past the test, because it treats floating-point operations as free of
// side effects.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "estimation/arithmetic_fault.h"
#include "estimation/fault_lines.h"

namespace tetrachoric::inline v2::detail {

inline constexpr int kFaultFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

// Clears the three fault flags, for tests that call the routines of the
// family on their own; estimate starts from a clean environment instead.
inline void clear_arithmetic_flags() noexcept { std::feclearexcept(kFaultFlags); }

// The fault of the raised flags: division by zero before overflow before
// invalid operation.
constexpr arithmetic_error fault_of_flags(int raised, std::int32_t statement) noexcept {
  return {(raised & FE_DIVBYZERO) != 0  ? kDivisionByZero
          : (raised & FE_OVERFLOW) != 0 ? kOverflow
                                        : kInvalidOperation,
          statement};
}

inline int raised_fault_flags() noexcept {
#if defined(__x86_64__) && defined(__SSE2_MATH__)
  // All double arithmetic here runs on SSE, so MXCSR holds every flag we
  // test; reading it directly costs a few cycles against a library call
  // that also reads the x87 status word.
  std::uint32_t csr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(csr) : : "memory");
  int raised = 0;
  if ((csr & 0x04u) != 0u) raised |= FE_DIVBYZERO;
  if ((csr & 0x08u) != 0u) raised |= FE_OVERFLOW;
  if ((csr & 0x01u) != 0u) raised |= FE_INVALID;
  return raised;
#else
  return std::fetestexcept(kFaultFlags);
#endif
}

inline void settle(const double& value) noexcept {
#if defined(__x86_64__) && defined(__SSE2_MATH__)
  __asm__ __volatile__("" : : "x"(value) : "memory");
#else
  __asm__ __volatile__("" : : "g"(value) : "memory");
#endif
}

// Tests the flags after the statement that computed `values`.
template <class... Values>
[[nodiscard]] inline arithmetic_error check_arithmetic(std::int32_t statement,
                                                       const Values&... values) noexcept {
  (settle(values), ...);
  const int raised = raised_fault_flags();
  if (raised != 0) [[unlikely]]
    return fault_of_flags(raised, statement);
  return kNoError;
}

// The cheap test for hot loops, for statements built only from +, -, * and
// division by a nonzero finite number: there a fault always leaves an
// infinity or a NaN in the result (no such operation turns one back into a
// finite value), so testing the values finds every fault, and only then are
// the flags read to tell which one it was.
template <class... Values>
[[nodiscard]] inline arithmetic_error check_finite(std::int32_t statement,
                                                   const Values&... values) noexcept {
  if (!(std::isfinite(values) && ...)) [[unlikely]] {
    const int raised = raised_fault_flags();
    return fault_of_flags(raised != 0 ? raised : FE_INVALID, statement);
  }
  return kNoError;
}

// The square root of a negative number is its own fault (error 22), told
// apart from other invalid operations; a fault in computing the argument
// comes first.
[[nodiscard]] inline arithmetic_error checked_sqrt(const double& x, std::int32_t statement,
                                                   double& root) noexcept {
  if (const arithmetic_error e = check_arithmetic(statement, x)) [[unlikely]]
    return e;
  if (x < 0.0) [[unlikely]]
    return {kSqrtOfNegative, statement};
  root = std::sqrt(x);
  return kNoError;
}

}  // namespace tetrachoric::inline v2::detail
