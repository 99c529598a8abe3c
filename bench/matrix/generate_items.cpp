// Writes a CSV of one-factor items for the whole-program benchmarks:
//   generate_items RESPONDENTS ITEMS MISSING_RATE SEED [CATEGORIES] > file.csv
// Binary items (CATEGORIES 2, the default) as factor_items.h makes them;
// with more categories, item i's latent variable is cut at CATEGORIES - 1
// points spread around a centre from -1 to 1 across the items, so that
// the margins run from skewed to balanced.  Responses are 0 .. CATEGORIES
// - 1; missing ones are empty fields.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "factor_items.h"

namespace {

// Codes 0 .. categories - 1, and 99 for a missing response.
std::vector<std::uint8_t> ordinal_items(std::size_t respondents, std::size_t items,
                                        unsigned categories, double missing, unsigned seed) {
  std::vector<double> loading(items);
  std::vector<std::vector<double>> cuts(items);
  for (std::size_t i = 0; i < items; ++i) {
    const double t = items > 1 ? static_cast<double>(i) / static_cast<double>(items - 1) : 0.5;
    loading[i] = 0.3 + 0.5 * std::fmod(7.0 * t, 1.0);
    for (unsigned k = 1; k < categories; ++k)
      cuts[i].push_back(-1.0 + 2.0 * t + 2.4 * (static_cast<double>(k) / categories - 0.5));
  }
  std::mt19937_64 random(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<std::uint8_t> codes(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < items; ++i) {
      const double x = loading[i] * theta + std::sqrt(1 - loading[i] * loading[i]) * z(random);
      std::uint8_t code = 0;
      while (code + 1u < categories && x > cuts[i][code]) ++code;
      if (missing > 0 && u(random) < missing) code = 99;
      codes[r * items + i] = code;
    }
  }
  return codes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: generate_items RESPONDENTS ITEMS MISSING_RATE SEED [CATEGORIES]\n");
    return 2;
  }
  const std::size_t respondents = std::strtoull(argv[1], nullptr, 10);
  const std::size_t items = std::strtoull(argv[2], nullptr, 10);
  const double missing = std::strtod(argv[3], nullptr);
  const auto seed = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  const auto categories = argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 2u;
  if (categories < 2 || categories > 10) {
    std::fprintf(stderr, "generate_items: CATEGORIES from 2 to 10\n");
    return 2;
  }
  std::string line;
  for (std::size_t i = 0; i < items; ++i) line += (i ? ",q" : "q") + std::to_string(i + 1);
  std::puts(line.c_str());
  // In slices of respondents, so that memory stays small.
  constexpr std::size_t kSlice = 4096;
  for (std::size_t first = 0; first < respondents; first += kSlice) {
    const std::size_t count = std::min(kSlice, respondents - first);
    const unsigned slice_seed = seed + static_cast<unsigned>(first);
    const auto codes = categories == 2
                           ? tetrachoric::bench::factor_items(count, items, missing, slice_seed)
                           : ordinal_items(count, items, categories, missing, slice_seed);
    for (std::size_t r = 0; r < count; ++r) {
      line.clear();
      for (std::size_t i = 0; i < items; ++i) {
        if (i) line += ',';
        const std::uint8_t c = codes[r * items + i];
        if (c < categories) line += static_cast<char>('0' + c);
      }
      std::puts(line.c_str());
    }
  }
  return 0;
}
