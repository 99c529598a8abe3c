// Whether counts made by hand can be those of some data.
#include <string>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2 {
namespace {

// x + y <= limit, without overflow.
bool within(std::uint64_t x, std::uint64_t y, std::uint64_t limit) noexcept {
  // The first test keeps limit - x from wrapping below zero. For x = 3, y = 5 and limit = 6 the
  // second asks 5 <= 3 and fails.
  return x <= limit && y <= limit - x;
}

}  // namespace

std::string counts_fault(const pair_counts& counts) {
  const std::size_t m = counts.items;
  // The sizes are checked first because the loops below index both vectors by them.
  if (counts.totals.size() != m) return "totals: not one per item";
  if (counts.cells.size() != pair_count(m)) return "cells: not one table per pair";
  for (std::size_t i = 0; i < m; ++i)
    if (counts.totals[i].ones > counts.totals[i].present)
      return "totals of item " + std::to_string(i) + ": " +
             std::to_string(counts.totals[i].ones) + " ones of " +
             std::to_string(counts.totals[i].present) + " responses";
  // p follows the pairs row by row: for 3 items (0, 1), (0, 2), (1, 2).
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p) {
      const cell_counts& c = counts.cells[p];
      const item_counts &x = counts.totals[i], &y = counts.totals[j];
      // a + b are zeros of item i and c + d its ones; a + c and b + d are the same for item j.
      // Sums may fall short of the totals, since a respondent can lack the other item.
      const bool fits = within(c.a, c.b, x.present - x.ones) && within(c.c, c.d, x.ones) &&
                        within(c.a, c.c, y.present - y.ones) && within(c.b, c.d, y.ones);
      if (!fits)
        return "cells of pair (" + std::to_string(i) + ", " + std::to_string(j) +
               "): more responses in a category than the totals of its items hold";
    }
  return {};
}

}  // namespace tetrachoric
