// Arithmetic faults of the estimator, as values.
//
// An arithmetic fault (division by zero, overflow, invalid operation, the
// square root of a negative) stops the computation at once: the statement
// that met it returns an `arithmetic_error` naming the fault and the
// statement, and every routine above it returns that value unchanged, up to
// `estimate`, which turns it into the result's state.  Nothing here ends
// the process; the classic TETRA, for the callers of release 1.0, ends it
// through the handler of <tetrachoric/classic.hpp>.
#pragma once

#include <cstdint>

#include "tetrachoric/classic.hpp"
#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2::detail {

// A fault met at a statement of estimation/fault_lines.h; error_number 0
// is no fault.  Every fault is reported as arising in routine "TETRA".
struct arithmetic_error {
  std::int32_t error_number;
  std::int32_t statement;
  explicit constexpr operator bool() const noexcept { return error_number != 0; }
};

inline constexpr arithmetic_error kNoError{0, 0};

// The state of a result for a fault's error number, and back.
status status_of_error(std::int32_t error_number) noexcept;
std::int32_t error_number_of(status state) noexcept;

}  // namespace tetrachoric::inline v2::detail
