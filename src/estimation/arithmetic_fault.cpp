// The states of the arithmetic faults and their error numbers; the classic
// TETRA's ending is in fault_ending.cpp.
#include "estimation/arithmetic_fault.h"

namespace tetrachoric::inline v2::detail {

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

}  // namespace tetrachoric::inline v2::detail
