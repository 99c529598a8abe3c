// Ordinal data and pair counts against a direct count of the codes; the
// counts of shards that saw different categories, renumbered and added.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "ordinal_data.h"

namespace tetrachoric::inline v2 {
namespace {

using testing::ordinal_sample;
using testing::simulate_ordinal;

// Every pair's table and every item's totals, one respondent at a time.
ordinal_counts direct_count(const ordinal_sample& s) {
  ordinal_counts c(s.categories);
  for (std::size_t r = 0; r < s.respondents; ++r)
    for (std::size_t i = 0; i < s.items; ++i) {
      const int x = s.at(r, i);
      // A missing response enters neither the item's totals nor a table.
      if (x < 0) continue;
      ++c.totals[c.total_offsets[i] + static_cast<std::size_t>(x)];
      // The totals take every response of item i, but a table takes only respondents who answered
      // both items, so its row sums can fall short of the totals.
      for (std::size_t j = i + 1; j < s.items; ++j) {
        const int y = s.at(r, j);
        if (y >= 0)
          ++c.cells[c.cell_offsets[pair_index(s.items, i, j)] +
                    static_cast<std::size_t>(x * s.categories[j] + y)];
      }
    }
  return c;
}

void expect_same_counts(const ordinal_counts& got, const ordinal_counts& expected) {
  // Categories and offsets are asserted first because the loop below indexes both objects' cells
  // with them; a mismatch leaves this function before the loop runs.
  ASSERT_EQ(got.categories, expected.categories);
  ASSERT_EQ(got.cell_offsets, expected.cell_offsets);
  EXPECT_EQ(got.totals, expected.totals);
  for (std::size_t i = 0; i < got.items; ++i)
    for (std::size_t j = i + 1; j < got.items; ++j) {
      // Pair p owns the cells from cell_offsets[p] up to cell_offsets[p + 1]. Comparing table by
      // table lets a failure name its pair.
      const std::size_t p = pair_index(got.items, i, j);
      ASSERT_TRUE(std::equal(got.cells.begin() + static_cast<std::ptrdiff_t>(got.cell_offsets[p]),
                             got.cells.begin() + static_cast<std::ptrdiff_t>(got.cell_offsets[p + 1]),
                             expected.cells.begin() + static_cast<std::ptrdiff_t>(expected.cell_offsets[p])))
          << "pair " << i << ", " << j;
    }
}

// Categories of every kind: binary, small, the most, and a long run of
// five-category items that crosses the 32-item tiles.
std::vector<int> mixed_categories() {
  std::vector<int> k = {2, 3, 2, 5, 7, max_categories, 4, 2};
  // Of these 30 items, the 8 with i divisible by 4 are binary and 22 have five categories, which
  // makes 38 items in all.
  for (int i = 0; i < 30; ++i) k.push_back(i % 4 == 0 ? 2 : 5);
  return k;
}

TEST(OrdinalCounts, PackedAndStreamedDataCountAsTheCodesDo) {
  // 1100 respondents end inside a word; 20000 fill several chunks.
  for (const std::size_t respondents : {0u, 1u, 63u, 1100u, 20000u}) {
    SCOPED_TRACE(respondents);
    // Item 4 has 7 categories, and listing it moves its responses of 7 / 2 = 3 down to 2, so the
    // data include a category without responses.
    const ordinal_sample s =
        simulate_ordinal(respondents, mixed_categories(), 7 + static_cast<unsigned>(respondents), {4});
    const ordinal_data packed =
        pack_ordinal(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), s.categories, 3);
    ordinal_data_builder builder(s.categories);
    for (std::size_t r = 0; r < s.respondents; ++r) builder.add(s.codes.data() + r * s.items);
    EXPECT_EQ(builder.respondents(), respondents);
    const ordinal_data streamed = builder.finish();
    // finish() hands the rows over and leaves the builder with none.
    EXPECT_EQ(builder.respondents(), 0u);
    const ordinal_counts expected = direct_count(s);
    for (const ordinal_data* data : {&packed, &streamed}) {
      ASSERT_EQ(data->respondents(), respondents);
      // Single responses are read back for at most the first 200 respondents; the counts below
      // cover them all.
      for (std::size_t r = 0; r < std::min<std::size_t>(respondents, 200); ++r)
        for (std::size_t i = 0; i < s.items; ++i) ASSERT_EQ(data->get(r, i), s.at(r, i));
      expect_same_counts(count_pairs(*data), expected);
      matrix_options threaded;
      threaded.threads = 3;
      expect_same_counts(count_pairs(*data, threaded), expected);
      EXPECT_EQ(counts_fault(count_pairs(*data)), "");
    }
  }
}

TEST(OrdinalData, SetGetAndTheBinaryView) {
  ordinal_data d(70, {2, 4, 2});
  EXPECT_FALSE(d.binary());
  d.set(69, 1, 3);
  // The second code must replace the first: 3, then 1, reads back as 1 and not as a mix of the
  // two.
  d.set(69, 1, 1);
  d.set(3, 0, 1);
  EXPECT_EQ(d.get(69, 1), 1);
  EXPECT_EQ(d.get(3, 0), 1);
  // A response that was never set reads as missing.
  EXPECT_EQ(d.get(4, 0), -1);
  // Four categories take the codes 0 to 3, so 4 is the first one refused; likewise 70 is the first
  // respondent past the end, and the four-category item rules out a binary view.
  EXPECT_THROW(d.set(0, 1, 4), std::invalid_argument);
  EXPECT_THROW(d.get(70, 0), std::out_of_range);
  EXPECT_THROW(d.to_binary(), std::logic_error);
  EXPECT_THROW(ordinal_data(3, {2, 1}), std::invalid_argument);
  EXPECT_THROW(ordinal_data(3, {max_categories + 1}), std::invalid_argument);

  ordinal_data b(70, {2, 2});
  b.set(5, 0, 0);
  b.set(6, 0, 1);
  b.set(7, 1, 1);
  const binary_data view = b.to_binary();
  // Most responses here were never set, so the view must carry over missing ones as well as 0 and
  // 1.
  for (std::size_t r = 0; r < 70; ++r)
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(view.get(r, i), b.get(r, i));
}

TEST(OrdinalData, ACodeOutsideItsCategoriesIsRefused) {
  const std::vector<int> k(64, 3);
  std::vector<std::int8_t> codes(64 * 300, 1);
  // Two bad codes: respondent 200 comes first by respondent, though the other has the lower item
  // number. The exception must report the first by respondent.
  codes[200 * 64 + 5] = 3;
  codes[250 * 64 + 1] = -2;
  try {
    pack_ordinal(codes.data(), row_major<std::int8_t>(300, 64), k);
    FAIL() << "no exception";
  } catch (const bad_code& e) {
    EXPECT_EQ(e.respondent, 200u);
    EXPECT_EQ(e.item, 5u);
    EXPECT_EQ(e.value, 3.0);
  }
  // Two category counts cannot describe 64 items.
  EXPECT_THROW(pack_ordinal(codes.data(), row_major<std::int8_t>(300, 64), {3, 3}),
               std::invalid_argument);

  ordinal_data_builder builder({2, 3});
  const std::int8_t good[] = {1, 2}, bad[] = {1, 3};
  builder.add(good);
  // The first code of this row is valid and the second is not. The row must be refused whole:
  // after good, bad, good there are 2 respondents, and respondent 1 is the second good row.
  EXPECT_THROW(builder.add(bad), std::invalid_argument);
  builder.add(good);
  const ordinal_data d = builder.finish();
  ASSERT_EQ(d.respondents(), 2u);
  EXPECT_EQ(d.get(1, 1), 2);
}

// A shard's own coding of its codes: the categories it saw, renumbered from
// 0 (at least two per item, as a face would declare), and where each goes
// among all of the item's categories.
struct shard_coding {
  std::vector<int> categories;
  // to[i][code] is the original category of the shard's code. It is shorter than categories[i]
  // when the shard saw fewer than two categories of the item.
  std::vector<std::vector<std::size_t>> to;
  std::vector<std::int8_t> codes;
};

shard_coding code_shard(const ordinal_sample& s, std::size_t first, std::size_t last) {
  shard_coding out;
  out.to.resize(s.items);
  // The map iterates in increasing category, so renumbering keeps the order: an item seen in 1, 2
  // and 3 gets the codes 0, 1 and 2 and the map {1, 2, 3}.
  std::vector<std::map<int, int>> seen(s.items);
  for (std::size_t r = first; r < last; ++r)
    for (std::size_t i = 0; i < s.items; ++i)
      if (s.at(r, i) >= 0) seen[i][s.at(r, i)] = 0;
  for (std::size_t i = 0; i < s.items; ++i) {
    int next = 0;
    for (auto& [category, code] : seen[i]) {
      code = next++;
      out.to[i].push_back(static_cast<std::size_t>(category));
    }
    out.categories.push_back(std::max(2, next));
  }
  // A second pass is needed because a category's new code is known only once the whole shard has
  // been read.
  for (std::size_t r = first; r < last; ++r)
    for (std::size_t i = 0; i < s.items; ++i)
      out.codes.push_back(static_cast<std::int8_t>(s.at(r, i) < 0 ? -1 : seen[i][s.at(r, i)]));
  return out;
}

TEST(OrdinalCounts, ShardsThatSawDifferentCategoriesAddUpToTheWhole) {
  ordinal_sample s = simulate_ordinal(3000, {5, 2, 4, 6, 3}, 11);
  // The first shard never sees the top categories of items 0 and 3, the
  // second never the lowest of item 2 and only one value of item 1.
  for (std::size_t r = 0; r < 1500; ++r) {
    // The minimum leaves a missing -1 as it is.
    s.codes[r * s.items + 0] = static_cast<std::int8_t>(std::min<int>(s.at(r, 0), 2));
    s.codes[r * s.items + 3] = static_cast<std::int8_t>(std::min<int>(s.at(r, 3), 3));
  }
  for (std::size_t r = 1500; r < 3000; ++r) {
    if (s.at(r, 2) == 0) s.codes[r * s.items + 2] = 1;
    if (s.at(r, 1) >= 0) s.codes[r * s.items + 1] = 1;
  }
  // Counted after the edits above, so that the whole and the shards describe the same responses.
  const ordinal_counts whole = direct_count(s);
  ordinal_counts sum(s.categories);
  for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 1500}, {1500, 3000}}) {
    const shard_coding shard = code_shard(s, first, last);
    // Makes sure that each shard really needs recoding; the first has at most 3 of item 0's 5
    // categories.
    ASSERT_NE(shard.categories, s.categories);
    ordinal_counts counts = count_pairs(pack_ordinal(
        shard.codes.data(), row_major<std::int8_t>(last - first, s.items), shard.categories));
    // Counts over other categories must be refused without touching the sum, which the final
    // comparison would reveal.
    EXPECT_THROW(sum += counts, std::invalid_argument);
    recode(counts, shard.to, s.categories);
    EXPECT_EQ(counts_fault(counts), "");
    sum += counts;
  }
  expect_same_counts(sum, whole);

  // Maps that are not one to one into the new categories, or that leave
  // out a category with responses.
  ordinal_counts c = whole;
  std::vector<std::vector<std::size_t>> to(s.items);
  // Here categories 1 and 2 would merge, next 5 lies outside 0 to 4, and then categories 3 and 4
  // have no target. The other items' maps are empty.
  to[0] = {0, 1, 1, 2, 3};
  EXPECT_THROW(recode(c, to, s.categories), std::invalid_argument);
  to[0] = {0, 1, 2, 3, 5};
  EXPECT_THROW(recode(c, to, s.categories), std::invalid_argument);
  to[0] = {0, 1, 2};
  EXPECT_THROW(recode(c, to, s.categories), std::invalid_argument);
  to[0].clear();
  std::vector<int> wider = s.categories;
  wider[0] = 6;
  EXPECT_THROW(recode(c, to, wider), std::invalid_argument);  // an empty map keeps the item
  // The refused calls must leave the cells as they were.
  EXPECT_EQ(c.cells, whole.cells);
}

TEST(OrdinalCounts, FaultsOfCountsMadeByHand) {
  const ordinal_counts good = direct_count(simulate_ordinal(200, {3, 2, 4}, 5));
  ASSERT_EQ(counts_fault(good), "");
  ordinal_counts c = good;
  // Items 0 and 2 have no missing responses, so their table's margins equal the totals and one
  // extra response breaks the match. The index is 1 * 4 + 1 = 5.
  ++c.cells[c.cell_offsets[pair_index(3, 0, 2)] + 5];  // row 1 of item 0, column 1 of item 2
  EXPECT_NE(counts_fault(c).find("pair (0, 2)"), std::string::npos) << counts_fault(c);
  c = good;
  c.totals.pop_back();
  EXPECT_NE(counts_fault(c), "");
  c = good;
  c.categories[1] = 1;
  EXPECT_NE(counts_fault(c).find("item 1"), std::string::npos);
  EXPECT_THROW(ordinal_counts({2, 33}), std::invalid_argument);
}

}  // namespace
}  // namespace tetrachoric::inline v2
