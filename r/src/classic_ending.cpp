// The classic TETRA's ending, which the package never reaches: it calls the
// estimator, which returns every fault as a value, and not TETRA.  The
// library's own ending writes to file descriptor 2 and ends the process,
// which an R package must not do, so the package has this one instead.
#include <R_ext/Error.h>

#include <tetrachoric/classic.hpp>

namespace tetrachoric::inline v2 {

arithmetic_fault_handler set_arithmetic_fault_handler(arithmetic_fault_handler) noexcept {
  return nullptr;
}

void arithmetic_fault(std::int32_t error_number, const char* routine, std::int32_t line) noexcept {
  Rf_error("arithmetic fault %d in %s at line %d", static_cast<int>(error_number), routine,
           static_cast<int>(line));
}

}  // namespace tetrachoric
