// The library's side of the comparison with psych's polychoric
// (polychoric_vs_psych.sh).
//   ordinal_matrix_timer generate RESPONDENTS ITEMS CATEGORIES SEED > FILE
//     writes a CSV of one-factor ordinal items, categories 1 .. CATEGORIES;
//   ordinal_matrix_timer time FILE REPEATS THREADS
//     reads it (an empty field is missing) and prints the median seconds of
//     REPEATS matrices on THREADS threads (0: every core), from the codes in
//     memory (packing, counting, estimation), with the options that agree
//     with psych's defaults: global thresholds, the smoothed matrix, and
//     nothing added to an empty cell (psych's correct = 0.5 leaves its
//     r x c estimates where the uncorrected likelihood has them: within
//     2e-5 of ours so on these data, while 0.5 added moves a pair with
//     empty cells by up to 3e-3);
//   ordinal_matrix_timer matrix FILE
//     prints the matrix so estimated (r, row by row), for a look beside
//     psych's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "matrix/ordinal_items.h"

namespace {

using namespace tetrachoric;

int generate(std::size_t respondents, std::size_t items, int categories, unsigned seed) {
  const std::vector<std::int8_t> codes = bench::ordinal_items(respondents, items, categories, 0.0, seed);
  std::string out;
  for (std::size_t i = 0; i < items; ++i) out += (i ? ",i" : "i") + std::to_string(i + 1);
  out += '\n';
  for (std::size_t r = 0; r < respondents; ++r) {
    for (std::size_t i = 0; i < items; ++i) {
      if (i) out += ',';
      const int c = codes[r * items + i];
      if (c >= 0) out += std::to_string(c + 1);
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int time_file(const char* file, int repeats, unsigned threads, bool print) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) {
    std::cerr << "no header in " << file << "\n";
    return 1;
  }
  const std::size_t items = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
  std::vector<std::int8_t> codes;
  std::vector<int> categories(items, 2);
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    for (std::size_t i = 0; i < items; ++i) {
      if (!std::getline(fields, field, ',')) field.clear();
      const int code = field.empty() ? -1 : std::atoi(field.c_str()) - 1;
      codes.push_back(static_cast<std::int8_t>(code));
      categories[i] = std::max(categories[i], code + 1);
    }
  }
  const std::size_t respondents = codes.size() / items;
  matrix_options o;
  o.threads = threads;
  o.thresholds = thresholds::global;
  o.smooth = true;
  std::vector<double> seconds;
  std::size_t estimated = 0;
  for (int k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const ordinal_data d =
        pack_ordinal(codes.data(), row_major<std::int8_t>(respondents, items), categories, threads);
    const matrix_result m = estimate_matrix(d, o);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    estimated = m.estimated();
    if (print) {
      const std::vector<double> full = square(m.r, items, 1.0);
      for (std::size_t i = 0; i < items; ++i)
        for (std::size_t j = 0; j < items; ++j)
          std::printf("%.17g%c", full[i * items + j], j + 1 < items ? ' ' : '\n');
      return 0;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("pairs %zu estimated %zu\nseconds %.6f\n", pair_count(items), estimated,
              seconds[seconds.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 6)
    return generate(std::stoul(argv[2]), std::stoul(argv[3]), std::stoi(argv[4]),
                    static_cast<unsigned>(std::stoul(argv[5])));
  if (mode == "time" && argc == 5)
    return time_file(argv[2], std::stoi(argv[3]), static_cast<unsigned>(std::stoul(argv[4])), false);
  if (mode == "matrix" && argc == 3) return time_file(argv[2], 1, 0, true);
  std::cerr << "usage: ordinal_matrix_timer generate RESPONDENTS ITEMS CATEGORIES SEED\n"
               "       ordinal_matrix_timer time FILE REPEATS THREADS\n"
               "       ordinal_matrix_timer matrix FILE\n";
  return 2;
}
