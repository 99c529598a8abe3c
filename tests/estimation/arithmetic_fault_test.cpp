#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "estimation/cell_probabilities.h"
#include "estimation/floating_point_check.h"
#include "estimation/standard_errors.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

void run(double a, double b, double c, double d) {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
  TETRA(a, b, c, d, r, sd_r, sd_zero, method_code, fault);
}

// The classic TETRA ends the run on an arithmetic fault, through the
// default ending (exit status 4 and a line naming the error number, TETRA
// and the statement) or through the installed handler.
TEST(ClassicTetraDeathTest, EndsTheRunOnAnArithmeticFault) {
  EXPECT_EXIT(run(1000, 10000, 50, 0), testing::ExitedWithCode(4),
              "error # 3 in TETRA at line 406");
  EXPECT_EXIT(run(0, 0.3, 5, 5), testing::ExitedWithCode(4), "error # 22 in TETRA at line 110");
  EXPECT_EXIT(
      {
        set_arithmetic_fault_handler(
            [](std::int32_t error_number, const char* routine, std::int32_t line) {
              std::fprintf(stderr, "handled %d %s %d\n", static_cast<int>(error_number), routine,
                           static_cast<int>(line));
              std::_Exit(7);
            });
        run(1e200, 1, 1, 1e200);
      },
      testing::ExitedWithCode(7), "handled 4 TETRA 70");
}

// The routines of the family, given arguments TETRA never passes: each
// returns the fault of its own statement.
TEST(ArithmeticFault, FoundWhereItArisesInTheFamily) {
  series_result s{};
  double value = 0.0;
  struct expected {
    arithmetic_error got;
    std::int32_t error_number, statement;
  };
  const auto series = [&] {
    clear_arithmetic_flags();
    return series_probability(0.5, 1e200, 1e200, 0.5, 0.5, 0.1, s);
  };
  const auto quadrature = [&](double rho) {
    clear_arithmetic_flags();
    return quadrature_probability(rho, 0.0, 0.0, value);
  };
  const auto error_of_r = [&] {
    clear_arithmetic_flags();
    return standard_error_of_r(1, 2, 3, 4, 10, 1.0, 1.0, 0.0, value);
  };
  const expected cases[] = {
      {series(), kOverflow, 207},
      {quadrature(1.0), kDivisionByZero, 303},
      {quadrature(1.5), kSqrtOfNegative, 301},
      {error_of_r(), kDivisionByZero, 402},
  };
  for (const expected& c : cases) {
    EXPECT_EQ(c.got.error_number, c.error_number);
    EXPECT_EQ(c.got.statement, c.statement);
  }
  clear_arithmetic_flags();
}

}  // namespace
}  // namespace tetrachoric::inline v2::detail
