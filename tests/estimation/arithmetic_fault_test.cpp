#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "estimation/cell_probabilities.h"
#include "estimation/floating_point_check.h"
#include "estimation/standard_errors.h"
#include "estimation/tetra.h"

namespace tetrachoric {
namespace {

void run(double a, double b, double c, double d) {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
  TETRA(a, b, c, d, r, sd_r, sd_zero, method_code, fault);
}

// Each arithmetic fault ends the run through the default ending: exit
// status 4 and a line naming the error number, TETRA and the statement.
struct fault_case {
  double a, b, c, d;
  const char* report;
  const char* why;
};

TEST(TetraArithmeticFaultDeathTest, EndsTheRunWithItsErrorNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const fault_case cases[] = {
      {1000, 10000, 50, 0, "error # 3 in TETRA at line 406",
       "density at the cap underflows: sd_r divides by 0"},
      {2137, 10000, 35, 0, "error # 4 in TETRA at line 406",
       "density at the cap tiny but not 0: sd_r overflows"},
      {0.5, 0, 3, 4, "error # 6 in TETRA at line 406",
       "a cell adjusted to 0: estimate at the cap, 0 / 0 in sd_r"},
      {0, 0.3, 5, 5, "error # 22 in TETRA at line 110",
       "b' = -0.2: Yule's coefficient takes sqrt(b'c') of a negative"},
      {1e308, 1e308, 1, 1, "error # 4 in TETRA at line 60", "the total overflows"},
      {1e200, 1, 1, 1e200, "error # 4 in TETRA at line 70", "a'd' overflows"},
      {0, 1e-20, 1e-20, 1e-20, "error # 3 in TETRA at line 71",
       "the shift cancels the cells: n is 0"},
      // Absurd sizes end the same way rather than with an infinity or a NaN.
      {1e150, 3e149, 2e149, 1e150, "error # 4 in TETRA at line 501",
       "the product of the margins overflows"},
      {1e-300, 2e-300, 3e-300, 5e-300, "error # 6 in TETRA at line 502",
       "n * n and the margins underflow to 0: 0 / 0"},
      {nan, 1, 1, 1, "error # 6 in TETRA at line 20", "a NaN cell"},
      {1, 1, inf, 1, "error # 6 in TETRA at line 20", "an infinite cell"},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EXIT(run(c.a, c.b, c.c, c.d), testing::ExitedWithCode(4), c.report);
  }
}

// The routines of the family, given arguments TETRA never passes: each finds
// the fault at its own statement.
TEST(TetraArithmeticFaultDeathTest, FoundWhereItArisesInTheFamily) {
  EXPECT_EXIT((clear_arithmetic_flags(), series_probability(0.5, 1e200, 1e200, 0.5, 0.5, 0.1)),
              testing::ExitedWithCode(4), "error # 4 in TETRA at line 207");
  EXPECT_EXIT((clear_arithmetic_flags(), quadrature_probability(1.0, 0.0, 0.0)),
              testing::ExitedWithCode(4), "error # 3 in TETRA at line 303");
  EXPECT_EXIT((clear_arithmetic_flags(), quadrature_probability(1.5, 0.0, 0.0)),
              testing::ExitedWithCode(4), "error # 22 in TETRA at line 301");
  EXPECT_EXIT((clear_arithmetic_flags(), standard_error_of_r(1, 2, 3, 4, 10, 1.0, 1.0, 0.0)),
              testing::ExitedWithCode(4), "error # 3 in TETRA at line 402");
}

}  // namespace
}  // namespace tetrachoric
