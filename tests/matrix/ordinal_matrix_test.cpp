// The ordinal matrix: each pair bit for bit the estimate of its table
// (polychoric() or, for two binary items, estimate()), binary data bit for
// bit the binary engine's matrix, and the options' verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tetrachoric/interval.hpp>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "normal/normal_quantile.h"
#include "ordinal_data.h"

namespace tetrachoric::inline v2 {
namespace {

using testing::ordinal_sample;
using testing::simulate_ordinal;

// Comparing bytes lets a NaN match the same NaN, which == would not, and tells 0.0 from -0.0.
// Pairs without an estimate hold NaN, so the tests below depend on this.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The arguments appear again in the failure message, so they must have no side effects.
#define EXPECT_SAME_BITS(x, y) EXPECT_TRUE(same_bits((x), (y))) << #x " " << (x) << " vs " << (y)

std::vector<matrix_options> option_sets() {
  // The four sets cross both threshold choices with the default and the replaced zero cells. All
  // ask for the fit; set 1 asks for no interval, and set 3 takes the Wald interval and three
  // threads.
  std::vector<matrix_options> sets(4);
  sets[1].zero_cells = zero_cells::replace;
  sets[1].zero_cell_value = 0.25;
  sets[2].thresholds = thresholds::global;
  sets[3].thresholds = thresholds::global;
  sets[3].zero_cells = zero_cells::replace;
  sets[3].threads = 3;
  for (matrix_options& o : sets) o.fit = true;
  sets[0].interval_level = 0.95;
  sets[2].interval_level = 0.9;
  sets[3].interval_level = 0.95;
  sets[3].interval = interval_method::wald;
  return sets;
}

// An item's thresholds from all its responses: the quantiles of its
// cumulative proportions, each through the smaller tail.
std::vector<double> item_thresholds(const ordinal_counts& c, std::size_t i) {
  const std::uint64_t* t = c.totals.data() + c.total_offsets[i];
  double n = 0;
  for (int x = 0; x < c.categories[i]; ++x) n += double(t[x]);
  std::vector<double> out;
  double below = 0;
  // An item of k categories has k - 1 thresholds. A category without responses adds nothing to
  // below, so its upper threshold repeats the one before it.
  for (int x = 0; x + 1 < c.categories[i]; ++x) {
    below += double(t[x]);
    const double above = n - below;
    // Totals 60, 30, 10 give -quantile(40 / 100) and then -quantile(10 / 100); totals 10, 30, 60
    // give quantile(10 / 100) and quantile(40 / 100). The choice of tail changes the last bits, so
    // it matters to the bitwise comparisons that use these values.
    out.push_back(below <= above ? detail::normal_quantile(below / n)
                                 : -detail::normal_quantile(above / n));
  }
  return out;
}

// Every per-pair and per-item value of two results, bit for bit.
void expect_same_matrix(const matrix_result& a, const matrix_result& b) {
  // An ASSERT inside the lambda returns from the lambda only, so a vector of the wrong size does
  // not keep the later ones from being compared.
  const auto same = [](const std::vector<double>& x, const std::vector<double>& y, const char* name) {
    ASSERT_EQ(x.size(), y.size()) << name;
    for (std::size_t p = 0; p < x.size(); ++p) EXPECT_SAME_BITS(x[p], y[p]) << name << " " << p;
  };
  same(a.r, b.r, "r");
  same(a.se, b.se, "se");
  same(a.se_at_zero, b.se_at_zero, "se_at_zero");
  same(a.p_value, b.p_value, "p_value");
  same(a.threshold_1, b.threshold_1, "threshold_1");
  same(a.threshold_2, b.threshold_2, "threshold_2");
  same(a.se_known_thresholds, b.se_known_thresholds, "se_known_thresholds");
  same(a.g2, b.g2, "g2");
  same(a.fit_p_value, b.fit_p_value, "fit_p_value");
  same(a.lower, b.lower, "lower");
  same(a.upper, b.upper, "upper");
  same(a.item_thresholds, b.item_thresholds, "item_thresholds");
  same(a.pair_thresholds, b.pair_thresholds, "pair_thresholds");
  same(a.r_smoothed, b.r_smoothed, "r_smoothed");
  // These hold integers and enumerators, where == is already exact.
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.how, b.how);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.fit_df, b.fit_df);
  EXPECT_EQ(a.interval_state, b.interval_state);
  EXPECT_EQ(a.threshold_offsets, b.threshold_offsets);
  EXPECT_EQ(a.pair_threshold_offsets, b.pair_threshold_offsets);
}

TEST(OrdinalMatrix, EachPairIsBitForBitTheEstimateOfItsTable) {
  // Item 2 never takes its middle category; item 6 (binary) and item 7
  // (ordinal) answer only once in a while, so that some pairs are sparse.
  const std::vector<int> k = {5, 2, 5, 3, 7, 2, 2, 4, 5, 2};
  ordinal_sample s = simulate_ordinal(600, k, 3, {2});
  // Only respondents 0, 9, ..., 594 keep their answers, 67 of 600, and item 7 loses about 8% of
  // those as well. Tables with items 6 and 7 therefore rest on few respondents.
  for (std::size_t r = 0; r < s.respondents; ++r)
    if (r % 9 != 0) s.codes[r * s.items + 6] = s.codes[r * s.items + 7] = -1;
  const ordinal_data data =
      pack_ordinal(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), k);
  const ordinal_counts counts = count_pairs(data);
  for (const matrix_options& o : option_sets()) {
    SCOPED_TRACE(std::string(to_string(o.thresholds)) + " " + to_string(o.zero_cells));
    const bool global = o.thresholds == thresholds::global;
    const matrix_result m = estimate_matrix(counts, o);
    // From the data, each tile of pairs estimated as it is counted: the
    // same matrix to the bit.
    expect_same_matrix(estimate_matrix(data, o), m);
    ASSERT_EQ(m.r.size(), pair_count(k.size()));
    ASSERT_EQ(m.threshold_offsets.size(), k.size() + 1);
    std::size_t ok = 0, intervals = 0;
    for (std::size_t i = 0; i < k.size(); ++i) {
      const std::vector<double> own = item_thresholds(counts, i);
      // The condition on global makes this loop empty under the other threshold choice, where the
      // items' thresholds are not compared.
      for (int x = 0; x + 1 < k[i] && global; ++x)
        EXPECT_SAME_BITS(m.item_thresholds[m.threshold_offsets[i] + std::size_t(x)], own[std::size_t(x)]);
      for (std::size_t j = i + 1; j < k.size(); ++j) {
        SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(j));
        const std::size_t p = pair_index(k.size(), i, j);
        const std::uint64_t* t = counts.table(i, j);
        // The table is stored row by row, item i giving the rows and item j the columns.
        std::vector<double> cells(t, t + k[i] * k[j]);
        polychoric_result e;
        interval_estimate ci{};
        if (global) {
          // The categories the items' respondents chose, and the items'
          // thresholds between them.
          auto kept = [&](std::size_t item) {
            std::vector<int> c;
            for (int x = 0; x < k[item]; ++x)
              if (counts.totals[counts.total_offsets[item] + std::size_t(x)] > 0) c.push_back(x);
            return c;
          };
          // What is kept depends on the item's totals, not on this pair's table, so a category
          // empty only in this table stays. Item 2 keeps {0, 1, 3, 4}.
          const std::vector<int> a = kept(i), b = kept(j);
          std::vector<double> ta, tb, table;
          const std::vector<double> ti = item_thresholds(counts, i), tj = item_thresholds(counts, j);
          // Each kept category but the last gives its upper threshold. For item 2 these are ti[0],
          // ti[1] and ti[3]; ti[2] equals ti[1] because category 2 is empty, and it drops out.
          for (std::size_t x = 0; x + 1 < a.size(); ++x) ta.push_back(ti[std::size_t(a[x])]);
          for (std::size_t y = 0; y + 1 < b.size(); ++y) tb.push_back(tj[std::size_t(b[y])]);
          // The smaller table is filled row by row from the full one, so the index still steps by
          // the full k[j] and not by b.size().
          for (const int x : a)
            for (const int y : b) table.push_back(cells[std::size_t(x * k[j] + y)]);
          e = polychoric({table.data(), int(a.size()), int(b.size())}, ta.data(), tb.data(), o);
          if (o.interval_level)
            ci = confidence_interval({table.data(), int(a.size()), int(b.size())}, ta.data(),
                                     tb.data(), o, *o.interval_level, o.interval);
          // Thresholds are compared only for pairs with an estimate. The matrix stores them for
          // all k[i] - 1 cuts, including the repeated one at an empty category, though the
          // estimate itself saw the smaller table.
          if (e.state == status::ok) {
            for (int x = 0; x + 1 < k[i]; ++x)
              EXPECT_SAME_BITS(m.pair_thresholds[m.pair_threshold_offsets[p] + std::size_t(x)], ti[std::size_t(x)]);
          }
        } else {
          // Without global thresholds the full table goes in, empty categories included, and the
          // estimate supplies its own row and column thresholds.
          e = polychoric({cells.data(), k[i], k[j]}, o);
          if (o.interval_level)
            ci = confidence_interval({cells.data(), k[i], k[j]}, o, *o.interval_level, o.interval);
          if (e.state == status::ok) {
            for (int x = 0; x + 1 < k[i]; ++x)
              EXPECT_SAME_BITS(m.pair_thresholds[m.pair_threshold_offsets[p] + std::size_t(x)],
                               e.row_thresholds[x]);
            // A pair's thresholds are the k[i] - 1 of the row item followed by the k[j] - 1 of the
            // column item. For 5 and 3 categories, the rows take places 0 to 3 and the columns 4
            // and 5.
            for (int y = 0; y + 1 < k[j]; ++y)
              EXPECT_SAME_BITS(m.pair_thresholds[m.pair_threshold_offsets[p] + std::size_t(k[i] - 1 + y)],
                               e.col_thresholds[y]);
          }
        }
        EXPECT_EQ(m.state[p], e.state);
        // For two binary items the method must be the one estimate() names, while r has to match
        // both estimate() here and polychoric() below.
        if (k[i] == 2 && k[j] == 2) {
          // Two binary items: estimate() itself, with the method it names.
          const table c2{cells[0], cells[1], cells[2], cells[3]};
          const result b = global ? estimate(c2, item_thresholds(counts, i)[0],
                                             item_thresholds(counts, j)[0], o)
                                  : estimate(c2, o);
          EXPECT_EQ(m.how[p], b.how);
          EXPECT_SAME_BITS(m.r[p], b.r);
          if (b.state == status::ok) {
            EXPECT_SAME_BITS(m.threshold_1[p], b.threshold_row);
            EXPECT_SAME_BITS(m.threshold_2[p], b.threshold_col);
          }
        } else {
          EXPECT_EQ(m.how[p], e.how);
          // threshold_1 and threshold_2 have room for one threshold per item, so they are NaN for
          // larger tables, whose thresholds are in pair_thresholds.
          EXPECT_TRUE(std::isnan(m.threshold_1[p]) && std::isnan(m.threshold_2[p]));
        }
        EXPECT_SAME_BITS(m.r[p], e.r);
        EXPECT_SAME_BITS(m.se[p], e.se);
        EXPECT_SAME_BITS(m.se_at_zero[p], e.se_at_zero);
        EXPECT_SAME_BITS(m.p_value[p], e.p_value);
        EXPECT_SAME_BITS(m.se_known_thresholds[p], e.se_known_thresholds);
        EXPECT_SAME_BITS(m.g2[p], e.g2);
        EXPECT_SAME_BITS(m.fit_p_value[p], e.fit_p_value);
        // An integer has no NaN to mark a pair without an estimate, so its degrees of freedom are
        // 0.
        EXPECT_EQ(m.fit_df[p], e.state == status::ok ? e.fit_df : 0);
        if (o.interval_level) {
          // The interval of the table through the r x c interface, which
          // hands a 2 x 2 table to the 2 x 2 one.
          EXPECT_EQ(m.interval_state[p], ci.state);
          EXPECT_SAME_BITS(m.lower[p], ci.lower);
          EXPECT_SAME_BITS(m.upper[p], ci.upper);
          intervals += ci.state == status::ok;
        }
        // The pair's n is the sum of its table, the respondents who answered both items.
        double n = 0;
        for (const double x : cells) n += x;
        EXPECT_EQ(double(m.n[p]), n);
        ok += e.state == status::ok;
      }
    }
    // Two failed estimates would agree as NaN, so enough pairs must succeed for the comparison to
    // mean something: of 45 pairs, more than 135 / 4 = 33.
    EXPECT_GT(ok, pair_count(k.size()) * 3 / 4);
    EXPECT_EQ(m.estimated(), ok);
    if (o.interval_level) {
      EXPECT_GT(intervals, ok * 3 / 4);
    }
  }
}

TEST(OrdinalMatrix, BinaryDataGiveTheBinaryEnginesMatrixBitForBit) {
  ordinal_sample s = simulate_ordinal(900, std::vector<int>(12, 2), 9);
  for (std::size_t r = 0; r < 300; ++r) s.codes[r * s.items + 4] = 1;  // an empty cell or two
  std::vector<std::int8_t> flat = s.codes;
  // The binary engine is told that -1 is the missing code, so both engines see the same responses.
  const binary_data binary =
      pack(flat.data(), row_major<std::int8_t>(s.respondents, s.items), std::int64_t{-1});
  const ordinal_data ordinal =
      pack_ordinal(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), s.categories);
  std::vector<matrix_options> sets = option_sets();
  // The added set uses the classic algorithm, which needs every item binary, and asks for
  // smoothing but neither fit nor interval.
  sets.push_back(matrix_options{});
  sets.back().algorithm = algorithm::classic;
  sets.back().smooth = true;
  // The interval requests are changed from those of option_sets(), so set 0 now asks for 90% and
  // set 2 for a 95% Wald interval.
  sets[0].interval_level = 0.9;
  sets[2].interval_level = 0.95;
  sets[2].interval = interval_method::wald;
  for (const matrix_options& o : sets) {
    const matrix_result a = estimate_matrix(binary, o), b = estimate_matrix(ordinal, o);
    ASSERT_EQ(a.r.size(), b.r.size());
    for (std::size_t p = 0; p < a.r.size(); ++p) {
      EXPECT_SAME_BITS(a.r[p], b.r[p]);
      EXPECT_SAME_BITS(a.se[p], b.se[p]);
      EXPECT_SAME_BITS(a.se_at_zero[p], b.se_at_zero[p]);
      EXPECT_SAME_BITS(a.p_value[p], b.p_value[p]);
      EXPECT_SAME_BITS(a.threshold_1[p], b.threshold_1[p]);
      EXPECT_SAME_BITS(a.threshold_2[p], b.threshold_2[p]);
      // A binary item has one threshold, so the pair's two places hold the row item's and then the
      // column item's.
      EXPECT_SAME_BITS(b.pair_thresholds[b.pair_threshold_offsets[p]], b.threshold_1[p]);
      EXPECT_SAME_BITS(b.pair_thresholds[b.pair_threshold_offsets[p] + 1], b.threshold_2[p]);
      EXPECT_EQ(a.n[p], b.n[p]);
      EXPECT_EQ(a.how[p], b.how[p]);
      EXPECT_EQ(a.state[p], b.state[p]);
      // The fit vectors are empty unless the fit was asked for, and indexing them would read past
      // their end. The same holds for the intervals below.
      if (o.fit) {
        EXPECT_SAME_BITS(a.se_known_thresholds[p], b.se_known_thresholds[p]);
        EXPECT_SAME_BITS(a.g2[p], b.g2[p]);
        EXPECT_EQ(a.fit_df[p], b.fit_df[p]);
      }
      if (o.interval_level) {
        EXPECT_SAME_BITS(a.lower[p], b.lower[p]);
        EXPECT_SAME_BITS(a.upper[p], b.upper[p]);
        EXPECT_EQ(a.interval_state[p], b.interval_state[p]);
      }
    }
    ASSERT_EQ(a.item_thresholds.size(), b.item_thresholds.size());
    for (std::size_t i = 0; i < a.item_thresholds.size(); ++i)
      EXPECT_SAME_BITS(a.item_thresholds[i], b.item_thresholds[i]);
    EXPECT_EQ(a.threshold_offsets, b.threshold_offsets);
    EXPECT_EQ(a.smoothing, b.smoothing);
    ASSERT_EQ(a.r_smoothed.size(), b.r_smoothed.size());
    for (std::size_t p = 0; p < a.r_smoothed.size(); ++p) EXPECT_SAME_BITS(a.r_smoothed[p], b.r_smoothed[p]);
  }
}

// Binary pairs' intervals are those of their tables, with the items'
// thresholds under global thresholds; asked for nothing, a matrix holds no
// fit and no interval.
TEST(MatrixIntervals, EachBinaryPairHasTheIntervalOfItsTable) {
  ordinal_sample s = simulate_ordinal(400, std::vector<int>(8, 2), 4);
  // Item 2 is set to 0 for 150 of the 400 respondents, which makes its response 1 rarer.
  for (std::size_t r = 0; r < 150; ++r) s.codes[r * s.items + 2] = 0;  // empty cells
  const binary_data data =
      pack(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), std::int64_t{-1});
  const pair_counts counts = count_pairs(data);
  const matrix_result plain = estimate_matrix(counts);
  EXPECT_TRUE(plain.lower.empty() && plain.upper.empty() && plain.interval_state.empty());
  EXPECT_TRUE(plain.g2.empty() && plain.se_known_thresholds.empty() && plain.fit_df.empty());
  for (const thresholds where : all_thresholds)
    for (const interval_method how : all_interval_methods) {
      matrix_options o;
      o.thresholds = where;
      o.interval = how;
      o.interval_level = 0.8;
      const matrix_result m = estimate_matrix(counts, o);
      matrix_options without = o;
      // The same options without the interval give the estimates that the matrix with intervals
      // must reproduce.
      without.interval_level.reset();
      const matrix_result estimates = estimate_matrix(counts, without);
      std::size_t found = 0;
      for (std::size_t i = 0; i < s.items; ++i)
        for (std::size_t j = i + 1; j < s.items; ++j) {
          const std::size_t p = pair_index(s.items, i, j);
          // Binary counts hold one four-count entry for each pair, so the pair index is used
          // directly, without the offsets of the ordinal tables.
          const cell_counts& c = counts.cells[p];
          const table t{double(c.a), double(c.b), double(c.c), double(c.d)};
          // Under global thresholds the interval takes the matrix's own item thresholds, so this
          // checks the interval given those thresholds and not the thresholds themselves.
          // Otherwise the table is passed without any.
          const interval_estimate e =
              where == thresholds::global
                  ? confidence_interval(t, m.item_thresholds[i], m.item_thresholds[j], o, 0.8, how)
                  : confidence_interval(t, o, 0.8, how);
          EXPECT_EQ(m.interval_state[p], e.state);
          EXPECT_SAME_BITS(m.lower[p], e.lower);
          EXPECT_SAME_BITS(m.upper[p], e.upper);
          found += e.state == status::ok;
          EXPECT_SAME_BITS(m.r[p], estimates.r[p]);  // asking for it changes no estimate
        }
      // As above, NaN bounds would agree with each other; more than 14 of the 28 pairs must have
      // an interval.
      EXPECT_GT(found, pair_count(s.items) / 2);
    }
}

TEST(OrdinalMatrix, ClassicIsRefusedForItemsOfMoreThanTwoCategories) {
  matrix_options classic;
  classic.algorithm = algorithm::classic;
  EXPECT_EQ(check(classic, {2, 2, 2}), status::ok);
  // One item of three categories is enough to refuse the classic algorithm.
  EXPECT_EQ(check(classic, {2, 3}), status::bad_options);
  EXPECT_STRNE(check_message(classic, {2, 3}), "");
  EXPECT_STREQ(check_message(matrix_options{}, {2, 3}), "");
  matrix_options bad_level;
  // An interval level of exactly 1 is refused, even for binary items.
  bad_level.interval_level = 1.0;
  EXPECT_EQ(check(bad_level, {2, 2}), status::bad_options);

  const ordinal_sample s = simulate_ordinal(100, {2, 3, 2}, 1);
  const matrix_result m = estimate_matrix(
      pack_ordinal(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), s.categories),
      classic);
  // Items 0 and 2 are both binary, yet their pair is refused too: the verdict covers the whole
  // matrix. It comes back as a state and NaN for each pair, not as an exception.
  for (std::size_t p = 0; p < m.state.size(); ++p) {
    EXPECT_EQ(m.state[p], status::bad_options);
    EXPECT_TRUE(std::isnan(m.r[p]));
  }
}

TEST(OrdinalMatrix, ProgressReachesTheEndAndCancelling) {
  const ordinal_sample s = simulate_ordinal(300, std::vector<int>(40, 4), 2);
  const ordinal_data data =
      pack_ordinal(s.codes.data(), row_major<std::int8_t>(s.respondents, s.items), s.categories);
  matrix_options o;
  o.threads = 2;
  std::vector<progress> seen;
  o.progress = [&](const progress& p) {
    // The vector is filled without a lock, so with two threads this relies on progress calls
    // coming one at a time.
    seen.push_back(p);
    return true;
  };
  estimate_matrix(data, o);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().stage, stage::estimating);
  // The last report must count all 40 * 39 / 2 = 780 pairs.
  EXPECT_EQ(seen.back().done, pair_count(40));
  // Returning false cancels. Any other stage is let through, so the run stops only once it reports
  // estimating.
  o.progress = [](const progress& p) { return p.stage != stage::estimating; };
  EXPECT_THROW(estimate_matrix(data, o), cancelled);
}

}  // namespace
}  // namespace tetrachoric::inline v2

namespace tetrachoric::inline v2 {
namespace {

TEST(OrdinalMatrix, NoItemsOneItemOrNoRespondents) {
  for (const std::vector<int>& k : {std::vector<int>{}, std::vector<int>{4}, std::vector<int>{3, 2, 5}}) {
    const ordinal_data data(0, k);
    const ordinal_counts counts = count_pairs(data);
    EXPECT_EQ(counts_fault(counts), "");
    const matrix_result m = estimate_matrix(counts);
    ASSERT_EQ(m.r.size(), pair_count(k.size()));
    // There is one more offset than there are pairs, so zero or one item still leaves a single
    // entry.
    ASSERT_EQ(m.pair_threshold_offsets.size(), pair_count(k.size()) + 1);
    // Without respondents each table is all zeros and has no estimate, and the item's proportions
    // are undefined, so its thresholds are NaN.
    for (const status s : m.state) EXPECT_EQ(s, status::bad_table);
    for (const double t : m.item_thresholds) EXPECT_TRUE(std::isnan(t));
  }
  ordinal_counts shapeless({3, 2});
  // Categories 3 and 2 need 6 cells and only 5 are left. Counts whose shape does not match their
  // categories throw, unlike the empty tables above, which only set a state.
  shapeless.cells.pop_back();
  EXPECT_THROW(estimate_matrix(shapeless), std::invalid_argument);
}

}  // namespace
}  // namespace tetrachoric::inline v2
