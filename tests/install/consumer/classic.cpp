// A consumer written for release 1.0, unchanged: its header names and its
// targets tetrachoric::estimation and tetrachoric::normal.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "estimation/tetra.h"
#include "normal/ppnd.h"

int main() {
  double r = 0, sd_r = 0, sd_zero = 0;
  std::int32_t method_code = 0, fault = -1, ppnd_fault = -1;
  tetrachoric::TETRA(30, 20, 10, 40, r, sd_r, sd_zero, method_code, fault);
  const double threshold = tetrachoric::PPND(0.4, ppnd_fault);
  const bool as_expected = fault == 0 && method_code == 24 && std::fabs(r - 0.60708) < 5e-6 &&
                           ppnd_fault == 0 && std::fabs(threshold + 0.25335) < 5e-6;
  return as_expected ? EXIT_SUCCESS : EXIT_FAILURE;
}
