// The fault interface between the computation and whoever ends the run.
//
// An arithmetic fault (division by zero, overflow, invalid operation, or a
// domain error of an elementary function) stops the computation at once: the
// routine that met it calls `arithmetic_fault`, which hands the error number,
// the routine's name and the statement's line to the installed handler and
// never returns.  The estimator knows only this interface; the program
// installs a handler that writes its fatal error report.
#pragma once

#include <cstdint>

namespace tetrachoric {

// Error numbers of the arithmetic faults.
inline constexpr std::int32_t kDivisionByZero = 3;
inline constexpr std::int32_t kOverflow = 4;
inline constexpr std::int32_t kInvalidOperation = 6;
inline constexpr std::int32_t kSqrtOfNegative = 22;
inline constexpr std::int32_t kLogOfNonPositive = 25;
inline constexpr std::int32_t kCosOfNonFinite = 30;

// A handler must end the process; if it returns, the default ending runs.
using arithmetic_fault_handler = void (*)(std::int32_t error_number, const char* routine,
                                          std::int32_t line);

// Installs `handler` (nullptr restores the default) and returns the previous
// one.  The default writes a one-line report on standard error and ends the
// process with exit status 4.
arithmetic_fault_handler set_arithmetic_fault_handler(arithmetic_fault_handler handler) noexcept;

[[noreturn]] void arithmetic_fault(std::int32_t error_number, const char* routine,
                                   std::int32_t line) noexcept;

}  // namespace tetrachoric
