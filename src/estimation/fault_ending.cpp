// How the classic TETRA ends on an arithmetic fault: the caller's handler,
// then a one-line report on standard error and exit status 4.  Apart from
// the rest of the estimator, so that a build that never calls TETRA (the R
// package) can leave the ending out and supply its own.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/decimal_digits.h"
#include "common/write_fully.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

std::atomic<arithmetic_fault_handler> installed_handler{nullptr};

void write_text(const char* text) noexcept { write_fully(2, text, std::strlen(text)); }

void write_number(std::int32_t value) noexcept {
  char digits[kMaxDecimalDigits + 1];
  char* p = digits;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    magnitude = 0u - magnitude;
    *p++ = '-';
  }
  p += decimal_digits(magnitude, p);
  write_fully(2, digits, static_cast<std::size_t>(p - digits));
}

// The classic TETRA's ending when no handler is installed: only
// async-signal-safe calls.
[[noreturn]] void default_ending(std::int32_t error_number, const char* routine,
                                 std::int32_t line) noexcept {
  write_text("\r\nArithmetic fault, error # ");
  write_number(error_number);
  write_text(" in ");
  write_text(routine);
  write_text(" at line ");
  write_number(line);
  write_text("\r\n");
  ::_exit(4);
}

}  // namespace

arithmetic_fault_handler set_arithmetic_fault_handler(arithmetic_fault_handler handler) noexcept {
  return installed_handler.exchange(handler);
}

void arithmetic_fault(std::int32_t error_number, const char* routine, std::int32_t line) noexcept {
  if (const auto handler = installed_handler.load()) handler(error_number, routine, line);
  default_ending(error_number, routine, line);
}

}  // namespace tetrachoric
