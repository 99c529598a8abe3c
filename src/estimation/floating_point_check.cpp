/*
 * Maps raised flags to one error number, division by zero before overflow before anything else,
 * and passes it with the line to arithmetic_fault.
 */
#include "estimation/floating_point_check.h"

namespace tetrachoric {

void arithmetic_fault_from_flags(int raised, std::int32_t line) noexcept {
  const std::int32_t error_number = (raised & FE_DIVBYZERO) != 0  ? kDivisionByZero
                                    : (raised & FE_OVERFLOW) != 0 ? kOverflow
                                                                  : kInvalidOperation;
  arithmetic_fault(error_number, fault_line::kRoutine, line);
}

}  // namespace tetrachoric
