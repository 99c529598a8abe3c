// Prints the library's estimates of the tables read from standard input,
// every number as a hexadecimal float, so that the Python tests can compare
// the package with the library bit for bit.
//
//   python_estimate_reference ALGORITHM ZERO_CELLS ZERO_CELL_VALUE < tables
//
// Each input line is  a b c d  or  a b c d h k  (given thresholds); each
// output line is  state method r se se_at_zero p_value threshold_row
// threshold_col corrected.
#include <tetrachoric/estimate.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

tetrachoric::options options_from(char** argv) {
  tetrachoric::options o;
  if (!tetrachoric::from_string(argv[1], o.algorithm) ||
      !tetrachoric::from_string(argv[2], o.zero_cells)) {
    std::fprintf(stderr, "unknown algorithm or zero-cell convention\n");
    std::exit(2);
  }
  // "-": no value given (the library's default).
  if (std::strcmp(argv[3], "-") != 0) o.zero_cell_value = std::strtod(argv[3], nullptr);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ALGORITHM ZERO_CELLS ZERO_CELL_VALUE < tables\n", argv[0]);
    return 2;
  }
  const tetrachoric::options o = options_from(argv);
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    // strtod, which reads nan and inf as Python writes them.
    double v[6];
    int found = 0;
    char* at = line;
    for (; found < 6; ++found) {
      char* end = nullptr;
      v[found] = std::strtod(at, &end);
      if (end == at) break;
      at = end;
    }
    if (found < 4) continue;
    const tetrachoric::table t{v[0], v[1], v[2], v[3]};
    const double h = v[4], k = v[5];
    const bool given = found == 6;
    const tetrachoric::result x =
        given ? tetrachoric::estimate(t, h, k, o) : tetrachoric::estimate(t, o);
    const double p_value = x.p_value;
    std::printf("%s %s %a %a %a %a %a %a %d\n", tetrachoric::to_string(x.state),
                tetrachoric::to_string(x.how), x.r, x.se, x.se_at_zero, p_value,
                x.threshold_row, x.threshold_col, x.corrected ? 1 : 0);
  }
  return 0;
}
