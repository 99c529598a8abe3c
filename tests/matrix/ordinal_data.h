// Simulated ordinal data for the ordinal engine's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tetrachoric::inline v2::testing {

struct ordinal_sample {
  std::size_t respondents = 0, items = 0;
  std::vector<int> categories;
  std::vector<std::int8_t> codes;  // respondent by respondent, -1 missing
  int at(std::size_t r, std::size_t i) const { return codes[r * items + i]; }
};

// One-factor data: item i is a latent 0.7 theta + 0.71 e cut into
// categories[i] categories at equally spaced cuts shifted with i; every
// third item has about 8% missing responses, the others none, so that both
// counting paths meet.  An item listed in `never` never takes its middle
// category (a category no one chose).
inline ordinal_sample simulate_ordinal(std::size_t respondents, std::vector<int> categories,
                                       unsigned seed, std::vector<std::size_t> never = {}) {
  ordinal_sample s;
  s.respondents = respondents;
  s.items = categories.size();
  s.categories = categories;
  s.codes.resize(respondents * s.items);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < s.items; ++i) {
      const int k = categories[i];
      const double y = 0.7 * theta + 0.71 * z(random);
      const double shift = 0.3 * std::sin(static_cast<double>(i));
      int c = 0;
      for (int x = 1; x < k; ++x)
        if (y > shift - 1.6 + 3.2 * x / k) c = x;
      for (const std::size_t n : never)
        if (n == i && c == k / 2) c = k / 2 - 1;
      if (i % 3 == 1 && u(random) < 0.08) c = -1;
      s.codes[r * s.items + i] = static_cast<std::int8_t>(c);
    }
  }
  return s;
}

}  // namespace tetrachoric::inline v2::testing
