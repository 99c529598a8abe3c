#include "estimation/arithmetic_fault.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/decimal_digits.h"
#include "common/write_fully.h"

namespace tetrachoric {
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

namespace detail {

status status_of_error(std::int32_t error_number) noexcept {
  switch (error_number) {
    case kDivisionByZero:
      return status::division_by_zero;
    case kOverflow:
      return status::overflow;
    case kSqrtOfNegative:
      return status::sqrt_of_negative;
    default:
      return status::invalid_operation;
  }
}

std::int32_t error_number_of(status state) noexcept {
  switch (state) {
    case status::division_by_zero:
      return kDivisionByZero;
    case status::overflow:
      return kOverflow;
    case status::invalid_operation:
      return kInvalidOperation;
    case status::sqrt_of_negative:
      return kSqrtOfNegative;
    default:
      return 0;
  }
}

}  // namespace detail

arithmetic_fault_handler set_arithmetic_fault_handler(arithmetic_fault_handler handler) noexcept {
  return installed_handler.exchange(handler);
}

void arithmetic_fault(std::int32_t error_number, const char* routine, std::int32_t line) noexcept {
  if (const auto handler = installed_handler.load()) handler(error_number, routine, line);
  default_ending(error_number, routine, line);
}

}  // namespace tetrachoric
