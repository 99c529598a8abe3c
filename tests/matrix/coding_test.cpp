// The coding of values: which text is missing or a number, the order of
// categories, column coders, shards' counts reconciled; and each item's
// thresholds in the matrix result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tetrachoric/coding.hpp>
#include <tetrachoric/matrix.hpp>
#include <vector>

namespace tetrachoric::inline v2 {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(Coding, WhichTextIsMissingAndWhichIsANumber) {
  for (const char* t : {"", "NA", "NaN", "nan", "."}) EXPECT_TRUE(is_missing_text(t)) << t;
  for (const char* t : {" ", "na", "NAN", "N/A", "-", "..", "null"})
    EXPECT_FALSE(is_missing_text(t)) << t;

  struct number_case {
    const char* text;
    double value;
  };
  // One rule: a sign, digits with a point, an exponent; the nearest double.
  const number_case numbers[] = {
      {"1", 1},          {"+1", 1},       {"-1", -1},       {"1.0", 1},   {"1.", 1},
      {".5", 0.5},       {"-0", -0.0},    {"1e99", 1e99},   {"1E+2", 100}, {"1e999", kInf},
      {"-1e999", -kInf}, {"1e-999", 0.0}, {"0.000e999", 0.0}, {"123456789012345678901234567890e-30", 123456789012345678901234567890e-30},
  };
  for (const number_case& c : numbers) {
    double x = 12345;
    EXPECT_TRUE(text_number(c.text, x)) << c.text;
    EXPECT_EQ(x, c.value) << c.text;
  }
  for (const char* t : {"", "+", "-", ".", "e5", "1e", "1e+", "inf", "Infinity", "nan", "0x10",
                        " 1", "1 ", "1,5", "1.2.3", "--1", "+-1", "1e5.0", "١"}) {
    double x = 0;
    EXPECT_FALSE(text_number(t, x)) << t;
  }
}

TEST(Coding, CategoriesAreOrderedByTheOneRule) {
  auto ranks = [](std::vector<std::string> texts, std::size_t most = 2) {
    std::vector<level> v;
    for (const std::string& t : texts) v.push_back(text_level(t));
    return level_ranks(v, most);
  };
  using ranking = std::vector<std::size_t>;
  EXPECT_EQ(ranks({"10", "9"}), (ranking{1, 0}));      // numerically, not "10" < "9"
  EXPECT_EQ(ranks({"yes", "no"}), (ranking{1, 0}));    // bytewise
  EXPECT_EQ(ranks({"no", "Yes"}), (ranking{1, 0}));    // bytewise: upper case first
  EXPECT_EQ(ranks({"TRUE", "FALSE"}), (ranking{1, 0}));
  EXPECT_EQ(ranks({"x", "5"}), (ranking{1, 0}));       // a number and a text: as texts
  EXPECT_EQ(ranks({"+1", "-2"}), (ranking{1, 0}));
  EXPECT_EQ(ranks({"3", "1e1", "-1"}, 3), (ranking{1, 2, 0}));
  EXPECT_THROW(ranks({"0", "1", "2"}), coding_error);            // a third category
  EXPECT_THROW(ranks({"a", "b", "c"}, 3), coding_error);         // text of undeclared order
  // A number and a text: the number by its shortest spelling, whichever
  // came first ("0" > "+0nn." > "+00").
  EXPECT_EQ(code_texts({"0", "+0nn.", "+00"}, {}).codes, (std::vector<std::int8_t>{1, 0, 1}));
  EXPECT_EQ(code_texts({"+00", "+0nn.", "0"}, {}).codes, (std::vector<std::int8_t>{1, 0, 1}));
  EXPECT_EQ(ranks({"x", "05"}), (ranking{1, 0}));
  EXPECT_EQ(ranks({"1x", "05"}), (ranking{0, 1}));  // "1x" < "5"
  EXPECT_TRUE(same_level(text_level("+1"), text_level("1.0")));
  EXPECT_FALSE(same_level(text_level("1"), text_level("x")));
}

// The categories of coded values, as the values of each response.
template <class T>
std::vector<T> decoded(const std::vector<T>& values, const coded_values& c) {
  std::vector<T> out;
  for (std::size_t r = 0; r < values.size(); ++r)
    out.push_back(c.codes[r] < 0 ? T{} : values[c.first_row[static_cast<std::size_t>(c.codes[r])]]);
  return out;
}

TEST(Coding, NumbersAreMissingOnlyWhenNaNOrAGivenCode) {
  // No integer is missing by default, the lowest int64 and -1 included.
  const std::int64_t low = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::int64_t> wide{1, low, low, 1};
  const coded_values w = code_numbers(wide.data(), wide.size(), sizeof(std::int64_t), {});
  EXPECT_EQ(w.codes, (std::vector<std::int8_t>{1, 0, 0, 1}));
  EXPECT_EQ(w.levels[0].text, "-9223372036854775808");
  const std::vector<std::int8_t> signs{-1, 1, 1, -1};
  EXPECT_EQ(code_numbers(signs.data(), 4, 1, {}).codes, (std::vector<std::int8_t>{0, 1, 1, 0}));
  const std::vector<std::uint64_t> top{std::uint64_t{1} << 63, 0, 0};
  EXPECT_EQ(code_numbers(top.data(), 3, 8, {}).codes, (std::vector<std::int8_t>{1, 0, 0}));

  // NaN in float32 as in float64, and a given code, compared exactly.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> f{2, nan, 1, -9, 2};
  coding_options o;
  o.missing_numbers = {-9, 1.5};
  EXPECT_EQ(code_numbers(f.data(), f.size(), sizeof(float), o).codes,
            (std::vector<std::int8_t>{1, -1, 0, -1, 1}));
  const std::vector<std::int32_t> nine{9, -9, 0};
  o.missing_numbers = {-9.5};  // not an integer: matches no int32
  EXPECT_THROW(code_numbers(nine.data(), 3, 4, o), coding_error);

  // A third value names its row.
  const std::vector<double> three{0, 1, 1, 2};
  try {
    code_numbers(three.data(), 4, 8, {});
    FAIL();
  } catch (const coding_error& e) {
    EXPECT_EQ(e.row, 3u);
    EXPECT_STREQ(e.what(), "more than two distinct values: 0, 1, 2");
  }
  // Three ordered categories when allowed, and strided values.
  const std::vector<double> wider{5, 0, 7, 0, 6, 0, 5, 0};
  o = {};
  o.max_categories = 3;
  EXPECT_EQ(code_numbers(wider.data(), 4, 2 * sizeof(double), o).codes,
            (std::vector<std::int8_t>{0, 2, 1, 0}));
}

TEST(Coding, TextsFollowTheSameRule) {
  const std::vector<std::string_view> t{"1", "nan", "+1", "0", "1.0", "", "NA", "-9.0", "1e0"};
  coding_options o;
  o.missing_numbers = {-9};
  const coded_values c = code_texts(t, o);
  EXPECT_EQ(c.codes, (std::vector<std::int8_t>{1, -1, 1, 0, 1, -1, -1, -1, 1}));
  ASSERT_EQ(c.levels.size(), 2u);
  EXPECT_EQ(c.levels[0].text, "0");
  EXPECT_EQ(c.levels[1].text, "1");  // the first spelling seen
  EXPECT_EQ(c.first_row[1], 0u);

  // Declared levels give the order, and refuse a value outside them.
  o = {};
  o.declared = {"low", "mid", "high"};
  o.max_categories = 3;
  const std::vector<std::string_view> ordinal{"high", "low", "mid", "low"};
  EXPECT_EQ(code_texts(ordinal, o).codes, (std::vector<std::int8_t>{2, 0, 1, 0}));
  EXPECT_THROW(code_texts({"low", "medium"}, o), coding_error);
  o.declared.clear();
  EXPECT_THROW(code_texts(ordinal, o), coding_error);  // no order for three texts
  o.missing_texts = {"mid"};
  EXPECT_EQ(code_texts(ordinal, o).codes, (std::vector<std::int8_t>{0, 1, -1, 1}));
}

TEST(Coding, NoCodeDependsOnTheOrderOfTheRows) {
  std::vector<std::string> texts{"1", "nan", "0", "1", "nan", "0", "0", "1e0"};
  std::vector<double> numbers{1, std::nan(""), 0, 1, std::nan(""), 0, 0, 1};
  std::mt19937 random(4);
  for (int shuffle = 0; shuffle < 20; ++shuffle) {
    std::vector<std::size_t> order(texts.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string_view> t;
    std::vector<double> x;
    for (const std::size_t k : order) t.push_back(texts[k]), x.push_back(numbers[k]);
    const coded_values ct = code_texts(t, {});
    const coded_values cx = code_numbers(x.data(), x.size(), sizeof(double), {});
    for (std::size_t r = 0; r < order.size(); ++r) {
      const double value = numbers[order[r]];
      const int expected = std::isnan(value) ? -1 : static_cast<int>(value);
      EXPECT_EQ(ct.codes[r], expected);
      EXPECT_EQ(cx.codes[r], expected);
    }
  }
}

// Two shards coded on their own, counted, reconciled and added, give the
// counts of all the data coded at once; the second shard lacks a category
// of one item and meets the other's in the other order.
TEST(Coding, ShardsCountsAddUpOnceReconciled) {
  const std::vector<std::vector<std::string>> rows{
      {"no", "7"}, {"yes", "3"}, {"no", "3"}, {"yes", "7"},  // first shard
      {"yes", "7"}, {"yes", "3"}, {"yes", "3"}, {"NA", "7"}, {"yes", "7"}};
  auto counted = [&](std::size_t first, std::size_t last, std::vector<std::vector<level>>& levels) {
    std::vector<std::int8_t> codes((last - first) * 2);
    levels.assign(2, {});
    for (std::size_t i = 0; i < 2; ++i) {
      std::vector<std::string_view> column;
      for (std::size_t r = first; r < last; ++r) column.push_back(rows[r][i]);
      const coded_values c = code_texts(column, {});
      for (std::size_t r = 0; r < c.codes.size(); ++r) codes[r * 2 + i] = c.codes[r];
      levels[i] = c.levels;
    }
    return count_pairs(pack(codes.data(), row_major<std::int8_t>(last - first, 2), -1));
  };
  std::vector<std::vector<level>> l1, l2, all;
  pair_counts x = counted(0, 4, l1), y = counted(4, rows.size(), l2);
  const pair_counts whole = counted(0, rows.size(), all);
  ASSERT_EQ(l2[0].size(), 1u);  // "yes" alone: its category 0 there
  std::vector<std::vector<std::size_t>> to1(2), to2(2);
  for (std::size_t i = 0; i < 2; ++i) {
    const reconciled_levels r = reconcile(l1[i], l2[i]);
    ASSERT_EQ(r.levels.size(), 2u);
    EXPECT_EQ(r.levels[0].text, all[i][0].text);
    EXPECT_EQ(r.levels[1].text, all[i][1].text);
    to1[i] = r.first;
    to2[i] = r.second;
  }
  EXPECT_EQ(to2[0], (std::vector<std::size_t>{1}));
  recode(x, to1);
  recode(y, to2);
  x += y;
  // By hand: no/yes against 3/7 over the 8 rows with both.
  EXPECT_EQ(x(0, 1), (cell_counts{1, 1, 3, 3}));
  EXPECT_EQ(x.cells, whole.cells);
  EXPECT_EQ(x.totals[0].present, 8u);
  EXPECT_EQ(x.totals[0].ones, 6u);
  EXPECT_EQ(x.totals[1].ones, whole.totals[1].ones);

  std::vector<level> three{text_level("a"), text_level("b")};
  EXPECT_THROW(reconcile(three, {text_level("c")}), coding_error);
  EXPECT_THROW(recode(x, {{0, 0}, {}}), std::invalid_argument);
}

TEST(Coding, DuplicateNamesAndCountsMadeByHand) {
  EXPECT_EQ(duplicate_name({"a", "b", "c", "b", "a"}), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(duplicate_name({"a", "b"}).second, coding_error::npos);

  pair_counts c(3);
  c.totals = {{10, 4}, {10, 5}, {8, 8}};
  c.cells = {{3, 3, 2, 2}, {0, 6, 0, 2}, {0, 5, 0, 3}};
  EXPECT_EQ(counts_fault(c), "");
  pair_counts more_ones = c;
  more_ones.totals[2].ones = 9;
  EXPECT_NE(counts_fault(more_ones).find("item 2"), std::string::npos);
  pair_counts wrapped = c;
  wrapped.cells[0].a = std::numeric_limits<std::uint64_t>::max() - 4;  // -5 as uint64
  EXPECT_NE(counts_fault(wrapped).find("pair (0, 1)"), std::string::npos);
  pair_counts too_many = c;
  too_many.cells[1].d = 3;  // item 0 has 4 ones only
  EXPECT_NE(counts_fault(too_many).find("pair (0, 2)"), std::string::npos);
}

binary_data known_items() {
  // Item 0: 50 zeros and 50 ones.  Item 1: 25 zeros, 75 ones.  Item 2 only
  // ones, item 3 no response, item 4 missing in the first 20 rows.
  std::vector<double> codes;
  for (int r = 0; r < 100; ++r) {
    // Item 1's 25 zeros meet both of item 0's values: no empty cell.
    const double i0 = r % 2, i1 = (r % 4 == 0 && r < 50) || (r % 4 == 1 && r >= 50) ? 0 : 1;
    const double i4 = r < 20 ? std::nan("") : static_cast<double>((r / 3) % 2);
    codes.insert(codes.end(), {i0, i1, 1.0, NAN, i4});
  }
  return pack(codes.data(), row_major<double>(100, 5));
}

TEST(ItemThresholds, KnownValuesForBothAlgorithmsAndSources) {
  const pair_counts counts = count_pairs(known_items());
  for (const algorithm a : {algorithm::exact, algorithm::classic}) {
    for (const thresholds source : {thresholds::pairwise, thresholds::global}) {
      if (a == algorithm::classic && source == thresholds::global) continue;
      SCOPED_TRACE(std::string(a == algorithm::classic ? "classic " : "exact ") + to_string(source));
      matrix_options o;
      o.algorithm = a;
      o.thresholds = source;
      if (a == algorithm::exact) {  // a convention for empty cells changes no item's
        o.zero_cells = zero_cells::replace;
        o.zero_cell_value = 0.25;
      }
      const matrix_result m = estimate_matrix(counts, o);
      ASSERT_EQ(m.threshold_offsets, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
      ASSERT_EQ(m.item_thresholds.size(), 5u);
      EXPECT_TRUE(same_bits(m.item_thresholds[0], 0.0));  // split 50/50
      // Phi^-1(0.25) = -0.6744897501960817 (mpmath); classic's quantile
      // is good to about 1e-7.
      EXPECT_NEAR(m.item_thresholds[1], -0.6744897501960817,
                  a == algorithm::classic ? 1e-6 : 1e-15);
      EXPECT_EQ(m.item_thresholds[2], -kInf);
      EXPECT_TRUE(std::isnan(m.item_thresholds[3]));
      // Pair (0, 1) has every response of both: its thresholds are the
      // items', in both sources; with global ones, so has pair (0, 4).
      const std::size_t p = pair_index(5, 0, 1);
      ASSERT_EQ(m.state[p], status::ok);
      EXPECT_TRUE(same_bits(m.threshold_1[p], m.item_thresholds[0]));
      EXPECT_TRUE(same_bits(m.threshold_2[p], m.item_thresholds[1]));
      if (source == thresholds::global) {
        const std::size_t q = pair_index(5, 1, 4);
        ASSERT_EQ(m.state[q], status::ok);
        EXPECT_TRUE(same_bits(m.threshold_1[q], m.item_thresholds[1]));
        EXPECT_TRUE(same_bits(m.threshold_2[q], m.item_thresholds[4]));
      }
    }
  }
}

TEST(Pack, NoIntegerIsMissingUnlessGiven) {
  const std::int64_t low = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::int64_t> codes{0, 1, low, 1};
  EXPECT_THROW(pack(codes.data(), row_major<std::int64_t>(2, 2), std::nullopt), bad_code);
  const binary_data d = pack(codes.data(), row_major<std::int64_t>(2, 2), low);
  EXPECT_EQ(d.get(1, 0), -1);
  const std::vector<std::int8_t> minus{-1, 1, 1, 0};
  EXPECT_THROW(pack(minus.data(), row_major<std::int8_t>(2, 2), std::nullopt), bad_code);
}

}  // namespace
}  // namespace tetrachoric
