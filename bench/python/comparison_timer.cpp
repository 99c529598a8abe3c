// The C++ library's side of the Python package's benchmark
// (bench/python/bench_python.py): times the library on data the script
// wrote, so that both sides compute the same thing in the same run.
//
//   python_comparison_timer matrix FILE RESPONDENTS ITEMS REPEATS
//     FILE holds RESPONDENTS x ITEMS int8 codes (0, 1, -1 missing), row-major;
//     times pack + estimate_matrix with the default options.
//   python_comparison_timer tables FILE COUNT REPEATS
//     FILE holds COUNT x 4 doubles; times the batch estimate.
//
// Prints the best time of REPEATS runs in seconds.
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/matrix.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> read_all(const char* path, std::size_t count) {
  std::vector<T> values(count);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(T)));
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %zu values\n", path, count);
    std::exit(1);
  }
  return values;
}

template <typename Work>
double best_of(int repeats, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "matrix" && argc == 6) {
    const std::size_t respondents = std::strtoull(argv[3], nullptr, 10);
    const std::size_t items = std::strtoull(argv[4], nullptr, 10);
    const auto codes = read_all<std::int8_t>(argv[2], respondents * items);
    std::size_t estimated = 0;
    const double t = best_of(std::atoi(argv[5]), [&] {
      const auto data = tetrachoric::pack(
          codes.data(), tetrachoric::row_major<std::int8_t>(respondents, items), -1);
      estimated = tetrachoric::estimate_matrix(data).estimated();
    });
    std::printf("%.6f %zu\n", t, estimated);
    return 0;
  }
  if (mode == "tables" && argc == 5) {
    const std::size_t count = std::strtoull(argv[3], nullptr, 10);
    const auto cells = read_all<double>(argv[2], 4 * count);
    std::vector<tetrachoric::table> tables(count);
    for (std::size_t i = 0; i < count; ++i)
      tables[i] = {cells[4 * i], cells[4 * i + 1], cells[4 * i + 2], cells[4 * i + 3]};
    std::vector<tetrachoric::result> results(count);
    const double t = best_of(std::atoi(argv[4]), [&] {
      tetrachoric::estimate(tables.data(), results.data(), count);
    });
    std::printf("%.6f %zu\n", t, count);
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s matrix FILE RESPONDENTS ITEMS REPEATS | tables FILE COUNT REPEATS\n",
               argv[0]);
  return 2;
}
