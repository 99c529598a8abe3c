// Benchmark data: ordinal items of a one-factor model, respondent by
// respondent.  Item i is  l_i theta + sqrt(1 - l_i^2) e  cut into
// `categories` categories at cuts spread over (-1.8, 1.8) and shifted by up
// to 0.5 with the item, loadings from 0.3 to 0.8: weak to strong
// correlations, symmetric to skewed margins.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tetrachoric::inline v2::bench {

// Codes 0 .. categories - 1, and -1 for a missing response (with
// probability `missing`).
inline std::vector<std::int8_t> ordinal_items(std::size_t respondents, std::size_t items,
                                              int categories, double missing, unsigned seed) {
  std::vector<double> loading(items), shift(items);
  for (std::size_t i = 0; i < items; ++i) {
    const double t = items > 1 ? static_cast<double>(i) / static_cast<double>(items - 1) : 0.5;
    loading[i] = 0.3 + 0.5 * std::fmod(7.0 * t, 1.0);
    shift[i] = -0.5 + t;
  }
  std::mt19937_64 random(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<std::int8_t> codes(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < items; ++i) {
      const double x = loading[i] * theta + std::sqrt(1 - loading[i] * loading[i]) * z(random);
      int code = 0;
      for (int k = 1; k < categories; ++k)
        if (x > shift[i] - 1.8 + 3.6 * k / categories) code = k;
      if (missing > 0 && u(random) < missing) code = -1;
      codes[r * items + i] = static_cast<std::int8_t>(code);
    }
  }
  return codes;
}

}  // namespace tetrachoric::inline v2::bench
