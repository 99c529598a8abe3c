// Estimates the tetrachoric correlation of the table 30, 20, 10, 40 with the
// installed estimator, and the first column's threshold with the normal
// quantile that comes with it.  Exit status 0 when both are as expected.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "estimation/arithmetic_fault.h"
#include "estimation/tetra.h"
#include "normal/ppnd.h"

namespace {

// A program that embeds the estimator decides itself how a fault ends it.
[[noreturn]] void report_fault(std::int32_t error_number, const char* routine, std::int32_t line) {
  std::fprintf(stderr, "arithmetic fault %d in %s at line %d\n", static_cast<int>(error_number),
               routine, static_cast<int>(line));
  std::exit(3);
}

}  // namespace

int main() {
  tetrachoric::set_arithmetic_fault_handler(report_fault);

  const double a = 30, b = 20, c = 10, d = 40;
  double r = 0, sd_r = 0, sd_zero = 0;
  std::int32_t method_code = 0, fault = -1;
  tetrachoric::TETRA(a, b, c, d, r, sd_r, sd_zero, method_code, fault);

  const double p_column = (a + c) / (a + b + c + d);
  std::int32_t ppnd_fault = -1;
  const double threshold = tetrachoric::PPND(p_column, ppnd_fault);

  std::printf("fault %d  r %.5f  sd_r %.5f  threshold %.5f\n", static_cast<int>(fault), r, sd_r,
              threshold);
  const bool as_expected = fault == 0 && std::fabs(r - 0.60708) < 5e-6 &&
                           std::fabs(sd_r - 0.11523) < 5e-6 && ppnd_fault == 0 &&
                           std::fabs(threshold + 0.25335) < 5e-6;
  return as_expected ? EXIT_SUCCESS : EXIT_FAILURE;
}
