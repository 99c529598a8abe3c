// Records the results of TETRA, and the thresholds the console program
// prints, for a fixed set of tables: the tables of the tests and the
// benchmark, then generated ones of every size, with empty cells, huge and
// tiny counts, fractions, negative and non-finite cells, and tables that
// meet an arithmetic fault.  Its output, tests/estimation/tetra_reference.txt,
// was made from release 1.0.0 (commit 52d05ba), whose TETRA ended the run on
// an arithmetic fault: each table is therefore estimated in a child process,
// whose fault handler sends the error number and statement back.
//
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc tests/reference/record_tetra.cpp
//       -o record build/src/estimation/libtetrachoric_estimation.a
//       build/src/normal/libtetrachoric_normal.a
//   ./record > tests/estimation/tetra_reference.txt
//
// One line per table, every real in %a:  a b c d  r sd_r sd_zero
// method_code fault error_number statement  threshold_row threshold_col
// total_overflows, where the thresholds are those of the driver (long double
// margins over the long double total, through PPND) and total_overflows is 1
// when that total is beyond the double range (the driver's own overflow).
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "estimation/arithmetic_fault.h"
#include "estimation/tetra.h"
#include "normal/ppnd.h"

namespace {

using table = std::array<double, 4>;

struct outcome {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault, error_number, statement;
};

int result_pipe = -1;

void send(const outcome& o) {
  const char* p = reinterpret_cast<const char*>(&o);
  std::size_t left = sizeof o;
  while (left > 0) {
    const ssize_t done = ::write(result_pipe, p, left);
    if (done <= 0) ::_exit(2);
    p += done;
    left -= static_cast<std::size_t>(done);
  }
}

[[noreturn]] void on_fault(std::int32_t error_number, const char*, std::int32_t line) {
  send({0, 0, 0, 0, 0, error_number, line});
  ::_exit(0);
}

outcome estimate_in_child(const table& t) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    result_pipe = fds[1];
    tetrachoric::set_arithmetic_fault_handler(on_fault);
    outcome o{};
    tetrachoric::TETRA(t[0], t[1], t[2], t[3], o.r, o.sd_r, o.sd_zero, o.method_code, o.fault);
    send(o);
    ::_exit(0);
  }
  ::close(fds[1]);
  outcome o{};
  char* p = reinterpret_cast<char*>(&o);
  std::size_t got = 0;
  while (got < sizeof o) {
    const ssize_t n = ::read(fds[0], p + got, sizeof o - got);
    if (n <= 0) std::abort();
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return o;
}

std::vector<table> tables() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  std::vector<table> all = {// The tests' tables.
                            {-1, 2, 3, 4},
                            {0, 0, 3, 4},
                            {0, 5, 0, 7},
                            {10, 0, 0, 10},
                            {0, 10, 10, 0},
                            {0, 1, 1, 0},
                            {1, 0, 0, 1},
                            {20, 20, 20, 20},
                            {40, 10, 10, 40},
                            {30, 20, 10, 40},
                            {10, 20, 30, 40},
                            {0, 10, 10, 20},
                            {5, 0, 3, 4},
                            {1000, 10, 20, 1000},
                            {50, 5, 5, 40},
                            {25, 25, 25, 24},
                            {5, 100, 50, 0},
                            {2733, 8818, 172, 0},
                            {0, 2000, 2000, 5000},
                            {50, 1000, 0, 10000},
                            {1000, 50, 10000, 0},
                            {0, 1500, 2000, 300},
                            {1e17, 1, 2, 1e17},
                            {20, 30, 40, 10},
                            {1000, 10000, 50, 0},
                            {2137, 10000, 35, 0},
                            {0.5, 0, 3, 4},
                            {0, 0.3, 5, 5},
                            {1e308, 1e308, 1, 1},
                            {1e200, 1, 1, 1e200},
                            {0, 1e-20, 1e-20, 1e-20},
                            {1e150, 3e149, 2e149, 1e150},
                            {1e-300, 2e-300, 3e-300, 5e-300},
                            {nan, 1, 1, 1},
                            {1, 1, inf, 1},
                            {1, -inf, 1, 1},
                            {0, 0, 0, 0},
                            {-0.0, 1, 1, 1},
                            {0.1, 0.2, 0.3, 0.4},
                            {4.9e-324, 1, 1, 1},
                            {big, 1, 1, 1},
                            {big, 1e-300, 1e-300, 1e-300},
                            {1e20, 1, 1, 1},
                            {1, 1e20, 1e20, 1},
                            {3, 1e15, 2, 7},
                            {1e6, 1, 1, 1e6},
                            {0, 3, 7, 1e6}};

  // The benchmark's corpus.
  {
    std::mt19937_64 generator(12345);
    std::uniform_int_distribution<int> empty(0, 9);
    std::uniform_real_distribution<double> cell(0.0, 1.0);
    const double scales[] = {10, 100, 1000};
    for (int i = 0; i < 384; ++i) {
      table t;
      for (double& x : t)
        x = empty(generator) == 0 ? 0.0 : std::floor(scales[i % 3] * cell(generator));
      all.push_back(t);
    }
  }

  // Whole counts of every size, empty cells more or less often.
  std::mt19937_64 generator(20261223);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> tenth(0, 9);
  for (int i = 0; i < 2000; ++i) {
    const double scale = std::pow(10.0, 1 + i % 7);  // 10 .. 1e7
    const int empty_odds = i % 2 == 0 ? 9 : 3;
    table t;
    for (double& x : t)
      x = tenth(generator) % (empty_odds + 1) == 0 && empty_odds < 9
              ? 0.0
              : std::floor(scale * unit(generator));
    all.push_back(t);
  }
  // Lopsided tables: one cell far larger or smaller than the others.
  for (int i = 0; i < 600; ++i) {
    table t;
    for (double& x : t) x = std::floor(100 * unit(generator));
    t[i % 4] = std::floor(std::pow(10.0, 2 + 6 * unit(generator)));
    if (i % 3 == 0) t[(i + 1) % 4] = 0;
    all.push_back(t);
  }
  // Fractions, and counts from the tiny to the huge (many meet a fault).
  for (int i = 0; i < 600; ++i) {
    const double exponent = -320 + 628 * unit(generator);
    const double size = std::pow(10.0, exponent);
    table t;
    for (double& x : t) x = size * unit(generator);
    if (i % 5 == 0) t[i % 4] = 0;
    all.push_back(t);
  }
  for (int i = 0; i < 300; ++i) {
    table t;
    for (double& x : t) x = std::round(1000 * unit(generator)) / 100;
    all.push_back(t);
  }
  // Symmetric tables, empty diagonals, no association, negative cells.
  for (int i = 0; i < 150; ++i) {
    const double p = std::floor(1 + 500 * unit(generator));
    const double q = std::floor(1 + 500 * unit(generator));
    all.push_back({p, q, q, p});
    all.push_back({p, 0, 0, q});
    all.push_back({0, p, q, 0});
    all.push_back({p, q, 2 * p, 2 * q});
    all.push_back({p, -q, q, p});
  }
  // Near the thresholds of the series and the quadrature, and past the cap.
  for (int i = 0; i < 300; ++i) {
    const double n = std::floor(std::pow(10.0, 1 + 4 * unit(generator)));
    const double off = std::floor(n * 0.05 * unit(generator));
    table t{n, off, std::floor(off * unit(generator)), std::floor(n * unit(generator))};
    if (i % 4 == 0) t[3] = 0;
    all.push_back(t);
  }
  return all;
}

// The driver's thresholds, as it computes them.
void thresholds(const table& t, double& row, double& col, int& total_overflows) {
  const double a = t[0], b = t[1], c = t[2], d = t[3];
  const long double total = ((static_cast<long double>(a) + b) + c) + d;
  const double n = static_cast<double>(total);
  total_overflows = std::isfinite(n) ? 0 : 1;
  std::int32_t ppnd_fault = 0;
  const double p_item_1 = static_cast<double>((static_cast<long double>(a) + b) / n);
  row = tetrachoric::PPND(p_item_1, ppnd_fault);
  const double p_item_2 = static_cast<double>((static_cast<long double>(a) + c) / n);
  col = tetrachoric::PPND(p_item_2, ppnd_fault);
}

}  // namespace

int main() {
  for (const table& t : tables()) {
    const outcome o = estimate_in_child(t);
    double row = 0, col = 0;
    int total_overflows = 0;
    thresholds(t, row, col, total_overflows);
    std::printf("%a %a %a %a %a %a %a %d %d %d %d %a %a %d\n", t[0], t[1], t[2], t[3], o.r, o.sd_r,
                o.sd_zero, static_cast<int>(o.method_code), static_cast<int>(o.fault),
                static_cast<int>(o.error_number), static_cast<int>(o.statement), row, col,
                total_overflows);
  }
}
