// Benchmark data: binary items of a one-factor model, respondent by
// respondent.  Item i is 1 when  l_i theta + sqrt(1 - l_i^2) e  exceeds its
// cut, with loadings from 0.3 to 0.8 and cuts from -1.5 to 1.5, so that the
// pairs span weak to strong correlations and balanced to skewed margins.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tetrachoric::inline v2::bench {

// Codes 0 and 1, and 9 for a missing response (with probability `missing`).
inline std::vector<std::uint8_t> factor_items(std::size_t respondents, std::size_t items,
                                              double missing, unsigned seed) {
  std::vector<double> loading(items), cut(items);
  for (std::size_t i = 0; i < items; ++i) {
    const double t = items > 1 ? static_cast<double>(i) / static_cast<double>(items - 1) : 0.5;
    loading[i] = 0.3 + 0.5 * std::fmod(7.0 * t, 1.0);
    cut[i] = -1.5 + 3.0 * t;
  }
  std::mt19937_64 random(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<std::uint8_t> codes(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < items; ++i) {
      const double x = loading[i] * theta + std::sqrt(1 - loading[i] * loading[i]) * z(random);
      std::uint8_t code = x > cut[i] ? 1 : 0;
      if (missing > 0 && u(random) < missing) code = 9;
      codes[r * items + i] = code;
    }
  }
  return codes;
}

}  // namespace tetrachoric::inline v2::bench
