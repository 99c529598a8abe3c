// A program outside the project, written the way the README shows: it
// estimates several tables, one of which meets an arithmetic fault, and
// goes on after it.  Exit status 0 when every result is as expected.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tetrachoric/tetrachoric.hpp>

int main() {
  const tetrachoric::table tables[] = {
      {30, 20, 10, 40},      // r = 0.60708
      {1000, 10000, 50, 0},  // the standard error divides by zero: no estimate
      {0, 10, 10, 20},       // r = -0.57858, an empty cell corrected
  };
  const tetrachoric::options classic{tetrachoric::algorithm::classic};  // the console program's
  // The headers' version is the package's (CMake's or pkg-config's).
  bool as_expected = std::string_view(tetrachoric::version::string) == TETRACHORIC_EXPECTED_VERSION;
  for (const tetrachoric::table& t : tables) {
    const tetrachoric::result e = tetrachoric::estimate(t, classic);
    if (e.state != tetrachoric::status::ok) {
      std::printf("%g %g %g %g: no estimate (%s at statement %d)\n", t.a, t.b, t.c, t.d,
                  tetrachoric::to_string(e.state), e.statement);
      continue;
    }
    std::printf("%g %g %g %g: r %.5f  se %.5f  thresholds %.5f %.5f  (%s)\n", t.a, t.b, t.c, t.d,
                e.r, e.se, e.threshold_row, e.threshold_col, tetrachoric::to_string(e.how));
  }
  std::fflush(stdout);

  const tetrachoric::result first = tetrachoric::estimate(tables[0], classic);
  const tetrachoric::result faulty = tetrachoric::estimate(tables[1], classic);
  const tetrachoric::result last = tetrachoric::estimate(tables[2], classic);
  as_expected = as_expected && first.state == tetrachoric::status::ok &&
                std::fabs(first.r - 0.60708) < 5e-6 && std::fabs(first.se - 0.11523) < 5e-6 &&
                std::fabs(first.threshold_col + 0.25335) < 5e-6 &&
                faulty.state == tetrachoric::status::division_by_zero && faulty.statement == 406 &&
                std::isnan(faulty.r) && std::isnan(faulty.se) &&
                last.state == tetrachoric::status::ok && std::fabs(last.r + 0.57858) < 5e-6;
  return as_expected ? EXIT_SUCCESS : EXIT_FAILURE;
}
