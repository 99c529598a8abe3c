// The counts of ordinal pairs: their layout, their sum over shards, the
// check of counts made by hand, and the renumbering of categories that
// puts two shards' counts into one numbering.
#include <string>
#include <tetrachoric/ordinal.hpp>
#include <utility>

namespace tetrachoric::inline v2 {
namespace {

// Pair and item offsets of counts of items of these categories.
void lay_out(ordinal_counts& c) {
  // Only categories is read; the other members are derived from it, so calling this again wipes
  // any counts. With categories {2, 3, 4} the pair tables take 6, 8 and 12 cells: cell_offsets is
  // {0, 6, 14, 26} and total_offsets {0, 2, 5, 9}.
  const std::size_t m = c.categories.size();
  c.items = m;
  c.cell_offsets.assign(pair_count(m) + 1, 0);
  // p numbers the pairs (0, 1), (0, 2), ..., (1, 2), ...; counts_fault() and recode() step through
  // them in the same order and must change together with this loop.
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p)
      c.cell_offsets[p + 1] =
          c.cell_offsets[p] + static_cast<std::size_t>(c.categories[i]) * static_cast<std::size_t>(c.categories[j]);
  c.total_offsets.assign(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i)
    c.total_offsets[i + 1] = c.total_offsets[i] + static_cast<std::size_t>(c.categories[i]);
  // The last offset is the total length, so the offsets must be complete before the counts are
  // sized.
  c.cells.assign(c.cell_offsets.back(), 0);
  c.totals.assign(c.total_offsets.back(), 0);
}

// x + y without overflow, saturating: a sum past the 64-bit range is
// larger than any count.
std::uint64_t add(std::uint64_t x, std::uint64_t y) noexcept {
  // The limit is tested before adding because an unsigned sum wraps silently. With y = 1 the
  // largest x that still fits is 2^64 - 2. A wrapped sum would be small and could pass the
  // comparison with the totals in counts_fault().
  return x > ~std::uint64_t{0} - y ? ~std::uint64_t{0} : x + y;
}

std::string pair_name(std::size_t i, std::size_t j) {
  // Appended piece by piece: g++ 12 at -O3 sees a false overlap in
  // "(" + std::to_string(i) (-Wrestrict).
  std::string name = "(";
  name += std::to_string(i);
  name += ", ";
  name += std::to_string(j);
  name += ")";
  return name;
}

}  // namespace

ordinal_counts::ordinal_counts(std::vector<int> item_categories)
    : categories(std::move(item_categories)) {
  // The range is checked before lay_out(), which casts the numbers to unsigned sizes: a negative
  // one would turn into a huge allocation.
  for (std::size_t i = 0; i < categories.size(); ++i)
    if (categories[i] < 2 || categories[i] > max_categories)
      throw std::invalid_argument("ordinal_counts: item " + std::to_string(i) + " has " +
                                  std::to_string(categories[i]) + " categories, not 2 to " +
                                  std::to_string(max_categories));
  lay_out(*this);
}

ordinal_counts& ordinal_counts::operator+=(const ordinal_counts& other) {
  // The vectors' sizes are compared as well as the categories, since the loops below index other
  // by this object's lengths. Nothing is added until the checks pass, so a throw leaves the counts
  // as they were.
  if (other.items != items || other.categories != categories ||
      other.cells.size() != cells.size() || other.totals.size() != totals.size())
    throw std::invalid_argument(
        "ordinal_counts: adding counts of other items or other categories (recode them first)");
  for (std::size_t k = 0; k < cells.size(); ++k) cells[k] += other.cells[k];
  for (std::size_t k = 0; k < totals.size(); ++k) totals[k] += other.totals[k];
  return *this;
}

// Returns the first mismatch as text, or an empty string if it finds none. The checks are ordered
// so that each one makes the indexing of the next valid.
std::string counts_fault(const ordinal_counts& c) {
  const std::size_t m = c.items;
  if (c.categories.size() != m) return "categories: not one number per item";
  // This must precede the construction of shape, whose constructor throws on the same condition;
  // here the caller gets a message instead.
  for (std::size_t i = 0; i < m; ++i)
    if (c.categories[i] < 2 || c.categories[i] > max_categories)
      return "categories of item " + std::to_string(i) + ": " + std::to_string(c.categories[i]) +
             ", not 2 to " + std::to_string(max_categories);
  // A fresh layout of the same categories serves as the reference. Once offsets and lengths agree
  // with it, the pointers formed below stay inside cells and totals.
  ordinal_counts shape(c.categories);
  if (c.total_offsets != shape.total_offsets || c.totals.size() != shape.totals.size())
    return "totals: not one count per category of each item";
  if (c.cell_offsets != shape.cell_offsets || c.cells.size() != shape.cells.size())
    return "cells: not one table of its items' categories per pair";
  // Fixed arrays suffice because no item has more than max_categories categories by now; each pair
  // clears just the entries it uses.
  std::uint64_t row[max_categories], col[max_categories];
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p) {
      const int ki = c.categories[i], kj = c.categories[j];
      const std::uint64_t* t = c.cells.data() + c.cell_offsets[p];
      for (int x = 0; x < ki; ++x) row[x] = 0;
      for (int y = 0; y < kj; ++y) col[y] = 0;
      for (int x = 0; x < ki; ++x)
        for (int y = 0; y < kj; ++y) {
          row[x] = add(row[x], t[x * kj + y]);
          col[y] = add(col[y], t[x * kj + y]);
        }
      const std::uint64_t* ti = c.totals.data() + c.total_offsets[i];
      const std::uint64_t* tj = c.totals.data() + c.total_offsets[j];
      // Only an excess is a fault. A row sum of 8 against a total of 10 passes, which leaves room
      // for responses to item i from rows without item j; a sum of 11 is reported.
      for (int x = 0; x < ki; ++x)
        if (row[x] > ti[x])
          return "cells of pair " + pair_name(i, j) + ": " + std::to_string(row[x]) +
                 " responses in category " + std::to_string(x) + " of item " + std::to_string(i) +
                 ", whose totals hold " + std::to_string(ti[x]);
      for (int y = 0; y < kj; ++y)
        if (col[y] > tj[y])
          return "cells of pair " + pair_name(i, j) + ": " + std::to_string(col[y]) +
                 " responses in category " + std::to_string(y) + " of item " + std::to_string(j) +
                 ", whose totals hold " + std::to_string(tj[y]);
    }
  return {};
}

// to[i][x] is the new number of old category x of item i. New categories that no old one maps to
// stay at zero, so shards that saw different categories end with equal layouts, as operator+=
// demands. The result is built aside, and a throw leaves counts untouched.
void recode(ordinal_counts& counts, const std::vector<std::vector<std::size_t>>& to,
            const std::vector<int>& new_categories) {
  const std::size_t m = counts.items;
  if (to.size() != m || new_categories.size() != m || counts.categories.size() != m)
    throw std::invalid_argument("recode: not one map and one number of categories per item");
  // Each item's map, completed: an empty map is the identity.
  std::vector<std::vector<std::size_t>> map(m);
  for (std::size_t i = 0; i < m; ++i) {
    const int old_k = counts.categories[i], new_k = new_categories[i];
    const std::string item = "recode: item " + std::to_string(i);
    if (new_k < 2 || new_k > max_categories)
      throw std::invalid_argument(item + ": " + std::to_string(new_k) + " categories, not 2 to " +
                                  std::to_string(max_categories));
    // Without a map the numbering is kept, which makes sense only if the number of categories is
    // kept too.
    if (to[i].empty()) {
      if (new_k != old_k)
        throw std::invalid_argument(item + ": no map from " + std::to_string(old_k) + " to " +
                                    std::to_string(new_k) + " categories");
      for (int k = 0; k < old_k; ++k) map[i].push_back(static_cast<std::size_t>(k));
      continue;
    }
    // A map shorter than the item's categories leaves out categories that
    // the shard never saw; they must be empty.
    if (to[i].size() > static_cast<std::size_t>(old_k))
      throw std::invalid_argument(item + ": a map of more entries than its " +
                                  std::to_string(old_k) + " categories");
    // Targets must be distinct because the counts are assigned below, not added: two old
    // categories sent to one new category would overwrite each other. Gaps are allowed, so {0, 2}
    // into 3 categories leaves category 1 empty.
    std::vector<bool> taken(static_cast<std::size_t>(new_k), false);
    for (const std::size_t target : to[i]) {
      if (target >= static_cast<std::size_t>(new_k) || taken[target])
        throw std::invalid_argument(item + "'s map is not one to one into its " +
                                    std::to_string(new_k) + " categories");
      taken[target] = true;
    }
    // Looking at the totals is enough for counts that pass counts_fault(): there a category with a
    // total of zero has only zero cells.
    const std::uint64_t* totals = counts.totals.data() + counts.total_offsets[i];
    for (std::size_t k = to[i].size(); k < static_cast<std::size_t>(old_k); ++k)
      if (totals[k] != 0)
        throw std::invalid_argument(item + ": category " + std::to_string(k) +
                                    " has responses but no place in the map");
    map[i] = to[i];
  }

  ordinal_counts out(new_categories);
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p) {
      const std::size_t kj = static_cast<std::size_t>(counts.categories[j]);
      const std::size_t new_kj = static_cast<std::size_t>(new_categories[j]);
      const std::uint64_t* from = counts.cells.data() + counts.cell_offsets[p];
      std::uint64_t* into = out.cells.data() + out.cell_offsets[p];
      // The bounds are the maps' lengths, so unmapped categories are skipped. With map[i] = {0,
      // 2}, map[j] = {1, 0}, kj = 2 and new_kj = 3, old cell (1, 0) at index 2 goes to index 2 * 3
      // + 1 = 7.
      for (std::size_t x = 0; x < map[i].size(); ++x)
        for (std::size_t y = 0; y < map[j].size(); ++y)
          into[map[i][x] * new_kj + map[j][y]] = from[x * kj + y];
    }
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint64_t* from = counts.totals.data() + counts.total_offsets[i];
    std::uint64_t* into = out.totals.data() + out.total_offsets[i];
    for (std::size_t x = 0; x < map[i].size(); ++x) into[map[i][x]] = from[x];
  }
  counts = std::move(out);
}

}  // namespace tetrachoric
