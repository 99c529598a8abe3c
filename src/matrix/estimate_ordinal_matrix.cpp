// Every pair's estimate of ordinal data, in parallel: pairs of two binary
// items as the binary engine estimates them, the others by polychoric().
//
// Global thresholds: an item's thresholds are the quantiles of its
// cumulative proportions over all its responses.  A category that none of
// the item's respondents chose is left out of its pairs' tables (it is
// empty in each of them), so that the thresholds given to polychoric() are
// finite and increasing; the pair's thresholds shown are the item's own,
// in its full categories.
#include <algorithm>
#include <limits>
#include <string>
#include <tetrachoric/ordinal.hpp>

#include "matrix/count_ordinal_pairs.h"
#include "matrix/pair_estimates.h"
#include "matrix/parallel_stage.h"
#include "matrix/smooth_correlations.h"

namespace tetrachoric::inline v2 {
namespace {

// As for binary data, but an r x c pair takes up to about 50 us.
constexpr std::size_t kFewestPairs = 4, kMostPairs = 256;
constexpr std::size_t kSerialPairs = 16;
// Counted and estimated at once, tiles of items are the tasks: more of
// them a thread than counting alone asks, for the estimates' balance.
constexpr std::size_t kTilesPerThread = 32;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An item's categories chosen by someone, and its thresholds between them
// (the given thresholds of its pairs under global thresholds).
struct kept_categories {
  int count = 0;
  int category[max_categories];
  double threshold[max_categories - 1];
};

}  // namespace

status check(const matrix_options& o, const std::vector<int>& categories) noexcept {
  return *check_message(o, categories) ? status::bad_options : status::ok;
}

const char* check_message(const matrix_options& o, const std::vector<int>& categories) noexcept {
  const char* const matrix = check_message(o);
  if (*matrix) return matrix;
  if (o.algorithm == algorithm::classic &&
      std::any_of(categories.begin(), categories.end(), [](int k) { return k > 2; }))
    return "algorithm classic is for 2 x 2 tables, not items of more than two categories: use algorithm exact";
  return "";
}

namespace {

// Each pair's estimate into a matrix_result sized for the items of
// `categories`, whose totals (K_i counts of item i at offsets[i]) give
// their thresholds; pair(p, i, j, cells) may run on any thread, for
// distinct pairs at once.
class pair_estimates {
 public:
  pair_estimates(matrix_result& out, const std::vector<int>& categories,
                 const std::uint64_t* totals, const std::vector<std::size_t>& offsets,
                 const matrix_options& o, unsigned threads)
      : out_(out), k_(categories), o_(o), kept_(categories.size()) {
    const std::size_t m = categories.size(), pairs = pair_count(m);
    const std::vector<int>& k = k_;
    refused_ = check(o, k) != status::ok;
    global_ = o.thresholds == thresholds::global;
    out.items = m;
    detail::size_pair_values(out, pairs, o, threads);

    // Each item's thresholds, from its totals.
    out.threshold_offsets.assign(m + 1, 0);
    for (std::size_t i = 0; i < m; ++i)
      out.threshold_offsets[i + 1] = out.threshold_offsets[i] + static_cast<std::size_t>(k[i] - 1);
    out.item_thresholds.resize(out.threshold_offsets[m]);
    for (std::size_t i = 0; i < m; ++i) {
      const std::uint64_t* t = totals + offsets[i];
      double* thresholds = out.item_thresholds.data() + out.threshold_offsets[i];
      std::uint64_t present = 0;
      for (int x = 0; x < k[i]; ++x) present += t[x];
      if (k[i] == 2 && !global_) {
        thresholds[0] = detail::pairwise_binary_threshold(present, t[1], o);
      } else {
        std::uint64_t below = 0;
        for (int x = 0; x + 1 < k[i]; ++x) {
          below += t[x];
          thresholds[x] = present == 0 ? kNaN : detail::cumulative_threshold(below, present - below);
        }
      }
      kept_categories& c = kept_[i];
      for (int x = 0; x < k[i]; ++x)
        if (t[x] != 0) c.category[c.count++] = x;
      for (int y = 0; y + 1 < c.count; ++y) c.threshold[y] = thresholds[c.category[y]];
    }

    out.pair_threshold_offsets.assign(pairs + 1, 0);
    std::size_t p = 0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j, ++p)
        out.pair_threshold_offsets[p + 1] =
            out.pair_threshold_offsets[p] + static_cast<std::size_t>(k[i] - 1 + k[j] - 1);
    out.pair_thresholds.resize(out.pair_threshold_offsets[pairs]);
  }

  // Pair p of items i < j, its table t (K_i x K_j counts, row by row).
  void pair(std::size_t p, std::size_t i, std::size_t j, const std::uint64_t* t) const {
    matrix_result& out = out_;
    const matrix_options& o = o_;
    const int ki = k_[i], kj = k_[j];
    std::uint64_t n = 0;
    for (int c = 0; c < ki * kj; ++c) n += t[c];
    if (refused_) {
      detail::store_refused(out, p, n, o);
      double* shown = out.pair_thresholds.data() + out.pair_threshold_offsets[p];
      std::fill(shown, shown + ki - 1 + kj - 1, kNaN);
      return;
    }
    if (ki == 2 && kj == 2) {
      const table cells2{static_cast<double>(t[0]), static_cast<double>(t[1]),
                         static_cast<double>(t[2]), static_cast<double>(t[3])};
      const double given[2] = {global_ ? out.item_thresholds[out.threshold_offsets[i]] : 0.0,
                               global_ ? out.item_thresholds[out.threshold_offsets[j]] : 0.0};
      detail::store_binary_pair(out, p, cells2, n, global_ ? given : nullptr, o);
      return;
    }
    double cells[max_categories * max_categories];
    if (!global_) {
      for (int c = 0; c < ki * kj; ++c) cells[c] = static_cast<double>(t[c]);
      detail::store_ordinal_pair(out, p, {cells, ki, kj}, n, nullptr, nullptr, nullptr, ki - 1,
                                 nullptr, kj - 1, o);
      return;
    }
    // Global thresholds: the table of the categories the items' respondents
    // chose.  An item with fewer than two has no thresholds to give, and its
    // pairs no table: polychoric() of the table as it is says so.
    const kept_categories &a = kept_[i], &b = kept_[j];
    const double* shown_rows = out.item_thresholds.data() + out.threshold_offsets[i];
    const double* shown_cols = out.item_thresholds.data() + out.threshold_offsets[j];
    if (a.count < 2 || b.count < 2) {
      for (int c = 0; c < ki * kj; ++c) cells[c] = static_cast<double>(t[c]);
      detail::store_ordinal_pair(out, p, {cells, ki, kj}, n, nullptr, nullptr, shown_rows, ki - 1,
                                 shown_cols, kj - 1, o);
      return;
    }
    for (int x = 0; x < a.count; ++x)
      for (int y = 0; y < b.count; ++y)
        cells[x * b.count + y] = static_cast<double>(t[a.category[x] * kj + b.category[y]]);
    detail::store_ordinal_pair(out, p, {cells, a.count, b.count}, n, a.threshold, b.threshold,
                               shown_rows, ki - 1, shown_cols, kj - 1, o);
  }

 private:
  matrix_result& out_;
  const std::vector<int>& k_;
  const matrix_options& o_;
  std::vector<kept_categories> kept_;
  bool refused_, global_;
};

}  // namespace

matrix_result estimate_matrix(const ordinal_counts& counts, const matrix_options& o) {
  const std::size_t m = counts.items;
  const std::size_t pairs = pair_count(m);
  const std::vector<int>& k = counts.categories;
  bool consistent = k.size() == m && counts.cell_offsets.size() == pairs + 1 &&
                    counts.total_offsets.size() == m + 1 &&
                    counts.cells.size() == counts.cell_offsets.back() &&
                    counts.totals.size() == counts.total_offsets.back();
  for (std::size_t i = 0; i < m && consistent; ++i)
    consistent = k[i] >= 2 && k[i] <= max_categories &&
                 counts.total_offsets[i + 1] - counts.total_offsets[i] == static_cast<std::size_t>(k[i]);
  for (std::size_t i = 0, p = 0; i < m && consistent; ++i)
    for (std::size_t j = i + 1; j < m && consistent; ++j, ++p)
      consistent = counts.cell_offsets[p] <= counts.cell_offsets[p + 1] &&
                   counts.cell_offsets[p + 1] - counts.cell_offsets[p] ==
                       static_cast<std::size_t>(k[i]) * static_cast<std::size_t>(k[j]);
  if (!consistent) throw std::invalid_argument("estimate_matrix: counts of an inconsistent shape");

  const unsigned threads = pairs < kSerialPairs ? 1 : detail::thread_count(o.threads);
  const std::size_t per_task =
      std::clamp(pairs / (8 * std::size_t{threads}), kFewestPairs, kMostPairs);
  matrix_result out;
  const pair_estimates estimates(out, k, counts.totals.data(), counts.total_offsets, o, threads);
  const std::size_t tasks = (pairs + per_task - 1) / per_task;
  detail::parallel_stage(tasks, threads, stage::estimating, pairs, o.progress, [&](std::size_t task) {
    const std::size_t first = task * per_task, last = std::min(pairs, first + per_task);
    std::size_t i = 0, row_start = 0;
    while (row_start + (m - 1 - i) <= first) row_start += m - 1 - i++;
    std::size_t j = i + 1 + (first - row_start);
    for (std::size_t p = first; p < last; ++p, ++j) {
      if (j == m) {
        ++i;
        j = i + 1;
      }
      estimates.pair(p, i, j, counts.cells.data() + counts.cell_offsets[p]);
    }
    return last - first;
  });

  if (o.smooth) detail::smooth_correlations(out, o);
  return out;
}

matrix_result estimate_matrix(const ordinal_data& data, const matrix_options& o) {
  // Each tile's pairs are estimated as soon as they are counted, so that
  // the tables are never stored (for 100 items, a MB that the estimates'
  // threads would otherwise wait to have written first): one stage,
  // estimating, over counting and estimating both.
  const std::size_t m = data.items(), pairs = pair_count(m);
  const unsigned threads = pairs < kSerialPairs ? 1 : detail::thread_count(o.threads);
  const detail::ordinal_pair_tables tables(data, threads, kTilesPerThread);
  const std::vector<int>& k = tables.categories();
  matrix_result out;
  const pair_estimates estimates(out, k, tables.totals().data(), tables.offsets(), o, threads);
  tables.count(stage::estimating, o.progress,
               [&](std::size_t i, std::size_t j, const std::uint64_t* cells) {
                 estimates.pair(pair_index(m, i, j), i, j, cells);
               });
  if (o.smooth) detail::smooth_correlations(out, o);
  return out;
}

}  // namespace tetrachoric
