// The library's estimator: bit for bit the classic TETRA of release 1.0,
// faults returned as values, the caller's floating-point environment kept,
// and many threads at once.
#include "tetrachoric/estimate.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2 {
namespace {

// A line of tests/estimation/tetra_reference.txt: TETRA 1.0.0's outputs for
// one table, or the error number and statement of the fault that ended it,
// and the thresholds its console program printed (see tests/reference/
// record_tetra.cpp).
struct reference {
  table cells;
  double r, sd_r, sd_zero;
  int method_code, fault, error_number, statement;
  double threshold_row, threshold_col;
  int total_overflows;
};

std::vector<reference> read_reference() {
  std::vector<reference> all;
  std::FILE* file = std::fopen(TETRA_REFERENCE, "r");
  if (file == nullptr) return all;
  reference x{};
  while (std::fscanf(file, "%la %la %la %la %la %la %la %d %d %d %d %la %la %d", &x.cells.a,
                     &x.cells.b, &x.cells.c, &x.cells.d, &x.r, &x.sd_r, &x.sd_zero, &x.method_code,
                     &x.fault, &x.error_number, &x.statement, &x.threshold_row, &x.threshold_col,
                     &x.total_overflows) == 14)
    all.push_back(x);
  std::fclose(file);
  return all;
}

const std::vector<reference>& corpus() {
  static const std::vector<reference> all = read_reference();
  return all;
}

constexpr options kClassic{algorithm::classic};

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

status expected_state(const reference& x) {
  switch (x.error_number) {
    case 3:
      return status::division_by_zero;
    case 4:
      return status::overflow;
    case 6:
      return status::invalid_operation;
    case 22:
      return status::sqrt_of_negative;
    default:
      return x.fault == 1 ? status::no_convergence : x.fault == 2 ? status::bad_table : status::ok;
  }
}

// Every field of a result against the reference, the reals bit for bit.
void expect_reference(const reference& x, const result& got) {
  const status state = expected_state(x);
  EXPECT_EQ(got.state, state);
  if (state == status::ok) {
    EXPECT_PRED2(same_bits, got.r, x.r);
    EXPECT_PRED2(same_bits, got.se, x.sd_r);
    EXPECT_PRED2(same_bits, got.se_at_zero, x.sd_zero);
    EXPECT_TRUE(std::isfinite(got.p_value));
  } else {
    // No estimate is NaN, where TETRA 1.0 wrote 0.
    EXPECT_EQ(x.r, 0.0);
    EXPECT_TRUE(std::isnan(got.r) && std::isnan(got.se) && std::isnan(got.se_at_zero) &&
                std::isnan(got.p_value));
  }
  EXPECT_EQ(method_code(got), x.method_code);
  EXPECT_EQ(got.statement, x.statement);
  if (state == status::ok || state == status::no_convergence) {
    EXPECT_EQ(got.how == method::series, x.method_code == 0 || std::abs(x.method_code) >= 6);
    if (x.total_overflows != 0) {
      EXPECT_TRUE(std::isnan(got.threshold_row) && std::isnan(got.threshold_col));
    } else {
      EXPECT_PRED2(same_bits, got.threshold_row, x.threshold_row);
      EXPECT_PRED2(same_bits, got.threshold_col, x.threshold_col);
    }
  } else {
    EXPECT_EQ(got.threshold_row, 0.0);
    EXPECT_EQ(got.threshold_col, 0.0);
    EXPECT_FALSE(got.corrected);
  }
}

std::string describe(const table& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%a, %a, %a, %a (%.17g, %.17g, %.17g, %.17g)", t.a, t.b, t.c,
                t.d, t.a, t.b, t.c, t.d);
  return text;
}

TEST(Estimate, IsTheClassicTetraBitForBit) {
  ASSERT_GT(corpus().size(), 4000u) << "cannot read " << TETRA_REFERENCE;
  int states[all_states.size()] = {};
  for (const reference& x : corpus()) {
    SCOPED_TRACE(describe(x.cells));
    const result got = estimate(x.cells, kClassic);
    expect_reference(x, got);
    ++states[static_cast<int>(got.state)];
  }
  // The corpus reaches every state of a table (bad_options is one of the
  // options: options_test.cpp).
  for (const status s : all_states) {
    if (s == status::bad_options) continue;
    EXPECT_GT(states[static_cast<int>(s)], 0) << to_string(s);
  }
}

// The classic interface, built on estimate, still gives release 1.0's
// outputs for every table without an arithmetic fault (the others end the
// run: arithmetic_fault_test.cpp).
TEST(ClassicTetra, GivesRelease10sOutputs) {
  for (const reference& x : corpus()) {
    if (x.error_number != 0) continue;
    SCOPED_TRACE(describe(x.cells));
    double r = 9, sd_r = 9, sd_zero = 9;
    std::int32_t code = 99, fault = 99;
    TETRA(x.cells.a, x.cells.b, x.cells.c, x.cells.d, r, sd_r, sd_zero, code, fault);
    EXPECT_PRED2(same_bits, r, x.r);
    EXPECT_PRED2(same_bits, sd_r, x.sd_r);
    EXPECT_PRED2(same_bits, sd_zero, x.sd_zero);
    EXPECT_EQ(code, x.method_code);
    EXPECT_EQ(fault, x.fault);
  }
}

TEST(Estimate, ManyTablesAtOnceAsOneByOne) {
  std::vector<table> tables;
  for (const reference& x : corpus()) tables.push_back(x.cells);
  std::vector<result> results(tables.size());
  estimate(tables.data(), results.data(), tables.size(), kClassic);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(describe(tables[i]));
    expect_reference(corpus()[i], results[i]);
  }
}

// Each arithmetic fault comes back as its state and statement, and the
// estimates after it are as good as those before.
TEST(Estimate, ReturnsEveryArithmeticFault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct fault_case {
    table cells;
    status state;
    int statement;
    const char* why;
  };
  const fault_case cases[] = {
      {{1000, 10000, 50, 0},
       status::division_by_zero,
       406,
       "density at the cap underflows: sd_r divides by 0"},
      {{2137, 10000, 35, 0},
       status::overflow,
       406,
       "density at the cap tiny but not 0: sd_r overflows"},
      {{0.5, 0, 3, 4},
       status::invalid_operation,
       406,
       "a cell adjusted to 0: estimate at the cap, 0 / 0 in sd_r"},
      {{0, 0.3, 5, 5},
       status::sqrt_of_negative,
       110,
       "b' = -0.2: Yule's coefficient takes sqrt(b'c') of a negative"},
      {{1e308, 1e308, 1, 1}, status::overflow, 60, "the total overflows"},
      {{1e200, 1, 1, 1e200}, status::overflow, 70, "a'd' overflows"},
      {{0, 1e-20, 1e-20, 1e-20},
       status::division_by_zero,
       71,
       "the shift cancels the cells: n is 0"},
      {{1e150, 3e149, 2e149, 1e150}, status::overflow, 501, "the product of the margins overflows"},
      {{1e-300, 2e-300, 3e-300, 5e-300},
       status::invalid_operation,
       502,
       "n * n and the margins underflow to 0: 0 / 0"},
      {{nan, 1, 1, 1}, status::invalid_operation, 20, "a NaN cell"},
      {{1, 1, inf, 1}, status::invalid_operation, 20, "an infinite cell"},
  };
  const result before = estimate({30, 20, 10, 40}, kClassic);
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.why);
    const result got = estimate(c.cells, kClassic);
    EXPECT_EQ(got.state, c.state) << to_string(got.state);
    EXPECT_EQ(got.statement, c.statement);
    EXPECT_TRUE(std::isnan(got.r)) << got.r;
    EXPECT_TRUE(std::isnan(got.se)) << got.se;
    EXPECT_TRUE(std::isnan(got.se_at_zero)) << got.se_at_zero;
    EXPECT_TRUE(std::isnan(got.p_value)) << got.p_value;
    EXPECT_EQ(method_code(got), 0);
    const result after = estimate({30, 20, 10, 40}, kClassic);
    EXPECT_EQ(after.state, status::ok);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.se, before.se);
  }
}

// The caller's environment before and after each call, over every table of
// the corpus: flags raised before stay raised, none are added, the rounding
// mode is the caller's again, and the results are those of round-to-nearest.
class CallersEnvironment : public testing::Test {
 protected:
  void TearDown() override {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
  }
};

TEST_F(CallersEnvironment, IsKeptAndDoesNotChangeTheResult) {
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const reference& x : corpus()) {
      SCOPED_TRACE(describe(x.cells));
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(FE_INVALID);
      ASSERT_EQ(std::fesetround(mode), 0);
      const result got = estimate(x.cells, kClassic);
      const int raised = std::fetestexcept(FE_ALL_EXCEPT);
      const int rounding = std::fegetround();
      std::fesetround(FE_TONEAREST);
      ASSERT_EQ(raised, FE_INVALID);
      ASSERT_EQ(rounding, mode);
      expect_reference(x, got);
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(CallersEnvironment, NoFlagIsAddedAndNoneIsReported) {
  // A fault table raises division by zero inside: the caller sees none of
  // it.  A caller's own division by zero is not the estimator's fault.
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(estimate({1000, 10000, 50, 0}, kClassic).state, status::division_by_zero);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  std::feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID | FE_INEXACT);
  EXPECT_EQ(estimate({30, 20, 10, 40}, kClassic).state, status::ok);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID | FE_INEXACT);
  // The same for long double arithmetic, which has flags of its own on
  // x86: the caller's division by zero stays, the thresholds' inexact sums
  // add nothing.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile long double zero = 0.0L;
  volatile long double infinite = 1.0L / zero;
  EXPECT_TRUE(std::isinf(infinite));
  const int x87_raised = std::fetestexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(x87_raised, FE_DIVBYZERO);
  EXPECT_EQ(estimate({30, 20, 10, 40}, kClassic).state, status::ok);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), x87_raised);
}

#if defined(__GLIBC__)
TEST_F(CallersEnvironment, TrapsTheCallerEnabledDoNotFire) {
  // With division by zero trapping, a fault table would end the process
  // with SIGFPE if the estimator computed in the caller's environment.
  feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
  const result got = estimate({1000, 10000, 50, 0}, kClassic);
  const int trapping = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(got.state, status::division_by_zero);
  EXPECT_EQ(trapping, FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
}
#endif

TEST(Estimate, EightThreadsAtOnceGetTheSameResults) {
  std::vector<table> tables;
  for (const reference& x : corpus()) tables.push_back(x.cells);
  std::vector<std::vector<result>> results(8, std::vector<result>(tables.size()));
  std::vector<std::thread> threads;
  for (std::vector<result>& mine : results)
    threads.emplace_back([&tables, &mine] {
      for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < tables.size(); ++i) mine[i] = estimate(tables[i], kClassic);
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(describe(tables[i]));
    for (const std::vector<result>& theirs : results) expect_reference(corpus()[i], theirs[i]);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(Estimate, NamesItsStatesAndMethods) {
  EXPECT_STREQ(to_string(status::ok), "ok");
  EXPECT_STREQ(to_string(status::sqrt_of_negative), "sqrt_of_negative");
  EXPECT_STREQ(to_string(method::series), "series");
  EXPECT_STREQ(to_string(method::no_association), "no_association");
}

}  // namespace
}  // namespace tetrachoric
