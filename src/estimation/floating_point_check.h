// Detection of arithmetic faults through the floating-point exception flags.
//
// The estimator clears the flags of division by zero, overflow and invalid
// operation on entry, and after each statement that could raise one of
// them it tests the flags and ends the run through `arithmetic_fault`.  The
// flags are sticky, so a statement of several operations is covered by one
// test, intermediate results included: an overflow inside an expression is
// found even when a later operation brings the value back into range, and
// the first fault wins its own error number (an overflow that goes on to
// produce a NaN is reported as an overflow).  Underflow and inexact results
// are not faults and are never tested.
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

namespace tetrachoric {

inline constexpr int kFaultFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

// Clears the three fault flags; TETRA does this once on entry.  The other
// routines of the family assume flags left clear by their caller.
inline void clear_arithmetic_flags() noexcept { std::feclearexcept(kFaultFlags); }

// Ends the run for the raised flags: division by zero before overflow before
// invalid operation.
[[noreturn]] void arithmetic_fault_from_flags(int raised, std::int32_t line) noexcept;

namespace detail {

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

}  // namespace detail

// Tests the flags after the statement that computed `values`.
template <class... Values>
inline void check_arithmetic(std::int32_t line, const Values&... values) noexcept {
  (detail::settle(values), ...);
  const int raised = detail::raised_fault_flags();
  if (raised != 0) [[unlikely]]
    arithmetic_fault_from_flags(raised, line);
}

// The cheap test for hot loops, for statements built only from +, -, * and
// division by a nonzero finite number: there a fault always leaves an
// infinity or a NaN in the result (no such operation turns one back into a
// finite value), so testing the values finds every fault, and only then are
// the flags read to tell which one it was.
template <class... Values>
inline void check_finite(std::int32_t line, const Values&... values) noexcept {
  if (!(std::isfinite(values) && ...)) [[unlikely]] {
    const int raised = detail::raised_fault_flags();
    arithmetic_fault_from_flags(raised != 0 ? raised : FE_INVALID, line);
  }
}

// The square root of a negative number is its own fault (error 22), told
// apart from other invalid operations; a fault in computing the argument
// comes first.
inline double checked_sqrt(const double& x, std::int32_t line) noexcept {
  check_arithmetic(line, x);
  if (x < 0.0) [[unlikely]]
    arithmetic_fault(kSqrtOfNegative, fault_line::kRoutine, line);
  return std::sqrt(x);
}

}  // namespace tetrachoric
