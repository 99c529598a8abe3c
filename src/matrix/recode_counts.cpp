// Renaming the categories of binary items in their counts, for counts of
// shards whose items met their categories differently.
#include <tetrachoric/coding.hpp>
#include <utility>

namespace tetrachoric::inline v2 {

void recode(pair_counts& counts, const std::vector<std::vector<std::size_t>>& to) {
  const std::size_t m = counts.items;
  if (to.size() != m) throw std::invalid_argument("recode: not one map per item");
  std::vector<bool> reverse(m, false);
  for (std::size_t i = 0; i < m; ++i) {
    const std::vector<std::size_t>& map = to[i];
    if (map.size() > 2 || (map.size() == 2 && map[0] == map[1]) ||
        (!map.empty() && (map[0] > 1 || map.back() > 1)))
      throw std::invalid_argument("recode: item " + std::to_string(i) +
                                  "'s map is not one to one into categories 0 and 1");
    // Category 1 is absent where the map has one entry, so sending 0 to 1
    // is the exchange of the two.
    reverse[i] = !map.empty() && map[0] == 1;
  }
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p) {
      cell_counts& c = counts.cells[p];
      if (reverse[i]) c = {c.c, c.d, c.a, c.b};  // item i on the rows
      if (reverse[j]) c = {c.b, c.a, c.d, c.c};  // item j on the columns
    }
  for (std::size_t i = 0; i < m; ++i)
    if (reverse[i]) counts.totals[i].ones = counts.totals[i].present - counts.totals[i].ones;
}

}  // namespace tetrachoric
