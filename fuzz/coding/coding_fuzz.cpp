// Fuzzing the coding of values: the input's lines are a column of texts.
// Whatever they hold, coding never crashes, and when it succeeds its codes
// keep the rule's promises: each value's category is its level, the same
// in any row order, and the two halves of the column coded apart and
// reconciled give the categories of the whole.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tetrachoric/coding.hpp>
#include <vector>

#include "../fuzz_check.h"

namespace {

using tetrachoric::coded_values;
using tetrachoric::coding_options;

bool coded(const std::vector<std::string_view>& texts, const coding_options& o, coded_values& out) {
  try {
    out = tetrachoric::code_texts(texts, o);
    return true;
  } catch (const tetrachoric::coding_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    texts.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string_view t : texts) {
    double x = 0;
    if (tetrachoric::text_number(t, x)) FUZZ_CHECK(!std::isnan(x));
  }
  coding_options o;
  o.max_categories = 3;
  coded_values all;
  if (!coded(texts, o, all)) return 0;
  FUZZ_CHECK(all.codes.size() == texts.size());
  for (std::size_t r = 0; r < texts.size(); ++r) {
    const int c = all.codes[r];
    FUZZ_CHECK(c >= -1 && c < static_cast<int>(all.levels.size()));
    if (c >= 0) FUZZ_CHECK(tetrachoric::same_level(tetrachoric::text_level(texts[r]), all.levels[static_cast<std::size_t>(c)]));
    else FUZZ_CHECK(tetrachoric::is_missing_text(texts[r]));
  }
  std::vector<std::string_view> reversed(texts.rbegin(), texts.rend());
  coded_values back;
  FUZZ_CHECK(coded(reversed, o, back));
  for (std::size_t r = 0; r < texts.size(); ++r)
    FUZZ_CHECK(back.codes[texts.size() - 1 - r] == all.codes[r]);

  const std::size_t half = texts.size() / 2;
  coded_values first, second;
  FUZZ_CHECK(coded({texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(half)}, o, first));
  FUZZ_CHECK(coded({texts.begin() + static_cast<std::ptrdiff_t>(half), texts.end()}, o, second));
  const tetrachoric::reconciled_levels u = tetrachoric::reconcile(first.levels, second.levels, 3);
  FUZZ_CHECK(u.levels.size() == all.levels.size());
  for (std::size_t r = 0; r < texts.size(); ++r) {
    const int c = r < half ? first.codes[r] : second.codes[r - half];
    const std::vector<std::size_t>& to = r < half ? u.first : u.second;
    FUZZ_CHECK(c < 0 ? all.codes[r] < 0
                     : static_cast<int>(to[static_cast<std::size_t>(c)]) == all.codes[r]);
  }
  return 0;
}
