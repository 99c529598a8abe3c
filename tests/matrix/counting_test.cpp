// Bit packing and pair counting against a direct count of the codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tetrachoric/matrix.hpp>
#include <vector>

#include "matrix/popcount_kernels.h"

namespace tetrachoric::inline v2 {
namespace {

// Random codes 0, 1 and -1 (missing), respondent by respondent; item k has
// its own rates, and every fifth item no missing responses at all, so that
// both counting paths meet.
std::vector<std::int8_t> random_codes(std::size_t respondents, std::size_t items, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::int8_t> codes(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < items; ++i) {
      // The rate runs from 0 to 0.12: item 13 gets 0.02 * 6 = 0.12. Multiples of 7 come out at 0
      // as well as multiples of 5, so item 7 has no missing responses either.
      const double missing = i % 5 == 0 ? 0 : 0.02 * static_cast<double>(i % 7);
      // Stays between 0.1 and 0.9, so items range from rare to common without being constant by
      // design.
      const double one = 0.1 + 0.8 * static_cast<double>(i % 11) / 10;
      const double x = u(random);
      // The second number is drawn only when the response is not missing, so changing one item's
      // missing rate shifts the random sequence for everything after it. A rate of 0 never gives
      // -1, since x is at least 0.
      codes[r * items + i] = x < missing ? -1 : (u(random) < one ? 1 : 0);
    }
  return codes;
}

// The reference the packed counts are held to, one respondent at a time. The first letter pair of
// cells, a and b, has item i at 0; b and d have item j at 1. So codes (1, 0) add to c.
cell_counts direct_count(const std::vector<std::int8_t>& codes, std::size_t items, std::size_t i,
                         std::size_t j) {
  cell_counts c;
  // The number of respondents comes from the size, so `items` must not be 0; an empty vector gives
  // all-zero counts.
  for (std::size_t r = 0; r < codes.size() / items; ++r) {
    const int x = codes[r * items + i], y = codes[r * items + j];
    // Deletion is pairwise: a respondent missing on another item still counts here.
    if (x < 0 || y < 0) continue;
    (x == 0 ? (y == 0 ? c.a : c.b) : (y == 0 ? c.c : c.d)) += 1;
  }
  return c;
}

void expect_direct_counts(const pair_counts& counts, const std::vector<std::int8_t>& codes,
                          std::size_t items) {
  // Checked first because the loops index `counts` by `items`. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(counts.items, items);
  for (std::size_t i = 0; i < items; ++i)
    for (std::size_t j = i + 1; j < items; ++j)
      ASSERT_EQ(counts(i, j), direct_count(codes, items, i, j)) << "pair " << i << ", " << j;
}

TEST(PairCounts, EqualADirectCountOnRandomDataWithMissingValues) {
  // 70 items cross the 32-item tiles; 1100 respondents end inside a word;
  // 20000 fill two of the 256-word chunks.
  for (const std::size_t respondents : {0u, 1u, 63u, 1100u, 20000u}) {
    const std::size_t items = 70;
    // A seed of its own for each size, so the larger sets do not merely extend the smaller ones.
    const auto codes = random_codes(respondents, items, 17 + static_cast<unsigned>(respondents));
    const binary_data data = pack(codes.data(), row_major<std::int8_t>(respondents, items));
    expect_direct_counts(count_pairs(data), codes, items);
  }
}

TEST(PairCounts, EveryKernelVariantGivesTheSameSums) {
  const auto codes = random_codes(3000, 2, 5);
  const binary_data data = pack(codes.data(), row_major<std::int8_t>(3000, 2));
  const detail::popcount_kernels* all[3];
  // Fills the front of `all` and returns how many entries are valid; the entries from n on stay
  // uninitialized and must not be read.
  const std::size_t n = detail::supported_popcount_kernels(all);
  const std::size_t words = data.words_per_item();
  std::uint64_t expected[4] = {};
  // The last supported variant serves as the reference, which needs n to be at least 1. With 3000
  // respondents the data take 47 words of 64 bits, an odd number, so a kernel stepping several
  // words at a time has a remainder to handle.
  all[n - 1]->four({data.ones(0), data.present(0)}, {data.ones(1), data.present(1)}, words,
                   expected);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t sums[4] = {};
    all[k]->four({data.ones(0), data.present(0)}, {data.ones(1), data.present(1)}, words, sums);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(sums[s], expected[s]) << all[k]->name;
    // `one` takes only the bits for 1s, and its single sum must equal the first of the four.
    EXPECT_EQ(all[k]->one(data.ones(0), data.ones(1), words), expected[0]) << all[k]->name;
  }
}

TEST(PairCounts, ShardsSumToTheCountOfAllRespondents) {
  const std::size_t items = 40, respondents = 5000;
  const auto codes = random_codes(respondents, items, 3);
  const pair_counts whole =
      count_pairs(pack(codes.data(), row_major<std::int8_t>(respondents, items)));
  // Uneven shards that do not start on word boundaries.
  pair_counts sum(items);
  // The ranges are half-open and together cover 0 to 5000 once each. The second holds a single
  // respondent, and 1234 = 19 * 64 + 18 lies inside a word.
  for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 1234},
                                    {1234, 1235}, {1235, 4000}, {4000, 5000}}) {
    const binary_data shard =
        pack(codes.data() + first * items, row_major<std::int8_t>(last - first, items));
    sum += count_pairs(shard);
  }
  EXPECT_EQ(sum.cells, whole.cells);
  // The totals need their own check: they count an item's responses whether or not the other item
  // of a pair was answered, so the cells do not determine them.
  for (std::size_t i = 0; i < items; ++i) {
    EXPECT_EQ(sum.totals[i].present, whole.totals[i].present);
    EXPECT_EQ(sum.totals[i].ones, whole.totals[i].ones);
  }
  EXPECT_THROW(sum += pair_counts(items + 1), std::invalid_argument);
}

TEST(Pack, StridedArraysOfEachCodeTypeGiveTheSameData) {
  const std::size_t respondents = 130, items = 6;
  const auto codes = random_codes(respondents, items, 9);
  const binary_data expected = pack(codes.data(), row_major<std::int8_t>(respondents, items));

  // Column-major doubles with NaN for missing, as a Fortran-ordered array.
  std::vector<double> doubles(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < items; ++i)
      doubles[i * respondents + r] = codes[r * items + i] < 0
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : codes[r * items + i];
  // Strides are in bytes, respondent first and item second: here 8 to the next respondent and 130
  // * 8 = 1040 to the next item.
  const code_layout column_major{respondents, items, sizeof(double),
                                 static_cast<std::ptrdiff_t>(respondents * sizeof(double))};
  // uint8 codes with 9 for missing, every other column of a wider array.
  std::vector<std::uint8_t> bytes(respondents * items * 2, 7);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < items; ++i)
      bytes[r * items * 2 + 2 * i] =
          codes[r * items + i] < 0 ? 9 : static_cast<std::uint8_t>(codes[r * items + i]);
  // The skipped columns keep the filler 7, which is neither 0, 1 nor the missing code 9, so a
  // wrong stride would not pass unnoticed.
  const code_layout strided{respondents, items, static_cast<std::ptrdiff_t>(2 * items), 2};
  // int64 rows in reverse order through a negative stride.
  std::vector<std::int64_t> wide(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < items; ++i)
      wide[(respondents - 1 - r) * items + i] = codes[r * items + i];
  // Respondent 0 sits in the last stored row, so the pointer given to `pack` below starts there
  // and each step goes back 6 * 8 = 48 bytes.
  const code_layout reversed{respondents, items,
                             -static_cast<std::ptrdiff_t>(items * sizeof(std::int64_t)),
                             sizeof(std::int64_t)};

  for (const binary_data& data :
       {pack(doubles.data(), column_major), pack(bytes.data(), strided, 9),
        pack(wide.data() + (respondents - 1) * items, reversed)}) {
    ASSERT_EQ(data.respondents(), respondents);
    for (std::size_t r = 0; r < respondents; ++r)
      for (std::size_t i = 0; i < items; ++i) ASSERT_EQ(data.get(r, i), expected.get(r, i));
  }
}

TEST(Pack, ABadCodeNamesTheFirstOne) {
  std::vector<std::int32_t> codes(64 * 300, 1);
  // The later bad code belongs to a lower item, 1 against 5, so "first" is tested as respondent
  // order, not item order.
  codes[200 * 64 + 5] = 2;
  codes[250 * 64 + 1] = -7;
  try {
    pack(codes.data(), row_major<std::int32_t>(300, 64));
    FAIL() << "no exception";
  } catch (const bad_code& e) {
    EXPECT_EQ(e.respondent, 200u);
    EXPECT_EQ(e.item, 5u);
    EXPECT_EQ(e.value, 2.0);
  }
  // 0.5 must be refused, not truncated to 0.
  const double half[] = {0, 0.5};
  EXPECT_THROW(pack(half, row_major<double>(1, 2)), bad_code);
}

TEST(BinaryDataBuilder, GivesWhatPackGives) {
  const std::size_t respondents = 1000, items = 9;
  const auto codes = random_codes(respondents, items, 4);
  binary_data_builder builder(items);
  for (std::size_t r = 0; r < respondents; ++r) builder.add(codes.data() + r * items);
  const binary_data built = builder.finish();
  const binary_data packed = pack(codes.data(), row_major<std::int8_t>(respondents, items));
  ASSERT_EQ(built.respondents(), respondents);
  // Whole words are compared, including the unused bits after respondent 1000 = 15 * 64 + 40, so
  // both ways must leave the same padding.
  for (std::size_t i = 0; i < items; ++i)
    for (std::size_t w = 0; w < packed.words_per_item(); ++w) {
      ASSERT_EQ(built.ones(i)[w], packed.ones(i)[w]);
      ASSERT_EQ(built.present(i)[w], packed.present(i)[w]);
    }
}

TEST(BinaryDataBuilder, ARefusedRespondentLeavesNoBitBehind) {
  binary_data_builder builder(2);
  // The 1 is valid and comes before the bad 2; had its bit been kept, the zeros added next would
  // read back as 1 for item 0.
  const std::int8_t refused[] = {1, 2}, zeros[] = {0, 0};
  EXPECT_THROW(builder.add(refused), std::invalid_argument);
  builder.add(zeros);
  const binary_data data = builder.finish();
  ASSERT_EQ(data.respondents(), 1u);
  EXPECT_EQ(data.get(0, 0), 0);
  EXPECT_EQ(data.get(0, 1), 0);
}

TEST(BinaryData, ReverseExchangesZeroAndOneAndKeepsMissing) {
  // Respondent 2 is never set, so the last check also shows that new data start out missing.
  binary_data data(3, 1);
  data.set(0, 0, 0);
  data.set(1, 0, 1);
  data.reverse(0);
  EXPECT_EQ(data.get(0, 0), 1);
  EXPECT_EQ(data.get(1, 0), 0);
  EXPECT_EQ(data.get(2, 0), -1);
}

}  // namespace
}  // namespace tetrachoric
