#include "estimation/arithmetic_fault.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tetrachoric {
namespace {

std::atomic<arithmetic_fault_handler> installed_handler{nullptr};

void write_all(const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t done = ::write(2, text, size);
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

void write_text(const char* text) noexcept { write_all(text, std::strlen(text)); }

void write_number(std::int32_t value) noexcept {
  char digits[12];
  char* p = digits + sizeof digits;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    *--p = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  if (value < 0) *--p = '-';
  write_all(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// The ending when no handler is installed, as for a program that uses the
// estimator on its own: only async-signal-safe calls.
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
