// Writes a CSV of one-factor binary items for the whole-program benchmark:
//   generate_items RESPONDENTS ITEMS MISSING_RATE SEED > file.csv
// Missing responses are empty fields.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "factor_items.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: generate_items RESPONDENTS ITEMS MISSING_RATE SEED\n");
    return 2;
  }
  const std::size_t respondents = std::strtoull(argv[1], nullptr, 10);
  const std::size_t items = std::strtoull(argv[2], nullptr, 10);
  const double missing = std::strtod(argv[3], nullptr);
  const auto seed = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  std::string line;
  for (std::size_t i = 0; i < items; ++i) line += (i ? ",q" : "q") + std::to_string(i + 1);
  std::puts(line.c_str());
  // In slices of respondents, so that memory stays small.
  constexpr std::size_t kSlice = 4096;
  for (std::size_t first = 0; first < respondents; first += kSlice) {
    const std::size_t count = std::min(kSlice, respondents - first);
    const auto codes =
        tetrachoric::bench::factor_items(count, items, missing, seed + static_cast<unsigned>(first));
    for (std::size_t r = 0; r < count; ++r) {
      line.clear();
      for (std::size_t i = 0; i < items; ++i) {
        if (i) line += ',';
        const std::uint8_t c = codes[r * items + i];
        if (c != 9) line += static_cast<char>('0' + c);
      }
      std::puts(line.c_str());
    }
  }
  return 0;
}
