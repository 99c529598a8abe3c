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

#include "matrix/pair_estimates.h"
#include "matrix/parallel_stage.h"
#include "matrix/smooth_correlations.h"

namespace tetrachoric::inline v2 {
namespace {

// As for binary data, but an r x c pair takes up to about 50 us.
constexpr std::size_t kFewestPairs = 4, kMostPairs = 256;
constexpr std::size_t kSerialPairs = 16;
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
  const bool refused = check(o, k) != status::ok;
  const bool global = o.thresholds == thresholds::global;

  matrix_result out;
  out.items = m;
  detail::size_pair_values(out, pairs, o, threads);

  // Each item's thresholds, from its totals.
  out.threshold_offsets.assign(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i)
    out.threshold_offsets[i + 1] = out.threshold_offsets[i] + static_cast<std::size_t>(k[i] - 1);
  out.item_thresholds.resize(out.threshold_offsets[m]);
  std::vector<kept_categories> kept(m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint64_t* t = counts.totals.data() + counts.total_offsets[i];
    double* thresholds = out.item_thresholds.data() + out.threshold_offsets[i];
    std::uint64_t present = 0;
    for (int x = 0; x < k[i]; ++x) present += t[x];
    if (k[i] == 2 && !global) {
      thresholds[0] = detail::pairwise_binary_threshold(present, t[1], o);
    } else {
      std::uint64_t below = 0;
      for (int x = 0; x + 1 < k[i]; ++x) {
        below += t[x];
        thresholds[x] = present == 0 ? kNaN : detail::cumulative_threshold(below, present - below);
      }
    }
    kept_categories& c = kept[i];
    for (int x = 0; x < k[i]; ++x)
      if (t[x] != 0) c.category[c.count++] = x;
    for (int y = 0; y + 1 < c.count; ++y) c.threshold[y] = thresholds[c.category[y]];
  }

  out.pair_threshold_offsets.assign(pairs + 1, 0);
  {
    std::size_t p = 0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j, ++p)
        out.pair_threshold_offsets[p + 1] =
            out.pair_threshold_offsets[p] + static_cast<std::size_t>(k[i] - 1 + k[j] - 1);
  }
  out.pair_thresholds.resize(out.pair_threshold_offsets[pairs]);

  const std::size_t tasks = (pairs + per_task - 1) / per_task;
  detail::parallel_stage(tasks, threads, stage::estimating, pairs, o.progress, [&](std::size_t task) {
    const std::size_t first = task * per_task, last = std::min(pairs, first + per_task);
    std::size_t i = 0, row_start = 0;
    while (row_start + (m - 1 - i) <= first) row_start += m - 1 - i++;
    std::size_t j = i + 1 + (first - row_start);
    double cells[max_categories * max_categories];
    for (std::size_t p = first; p < last; ++p, ++j) {
      if (j == m) {
        ++i;
        j = i + 1;
      }
      const std::uint64_t* t = counts.cells.data() + counts.cell_offsets[p];
      const int ki = k[i], kj = k[j];
      std::uint64_t n = 0;
      for (int c = 0; c < ki * kj; ++c) n += t[c];
      if (refused) {
        detail::store_refused(out, p, n, o);
        double* shown = out.pair_thresholds.data() + out.pair_threshold_offsets[p];
        std::fill(shown, shown + ki - 1 + kj - 1, kNaN);
        continue;
      }
      if (ki == 2 && kj == 2) {
        const table cells2{static_cast<double>(t[0]), static_cast<double>(t[1]),
                           static_cast<double>(t[2]), static_cast<double>(t[3])};
        const double given[2] = {global ? out.item_thresholds[out.threshold_offsets[i]] : 0.0,
                                 global ? out.item_thresholds[out.threshold_offsets[j]] : 0.0};
        detail::store_binary_pair(out, p, cells2, n, global ? given : nullptr, o);
        continue;
      }
      if (!global) {
        for (int c = 0; c < ki * kj; ++c) cells[c] = static_cast<double>(t[c]);
        detail::store_ordinal_pair(out, p, {cells, ki, kj}, n, nullptr, nullptr, nullptr, ki - 1,
                                   nullptr, kj - 1, o);
        continue;
      }
      // Global thresholds: the table of the categories the items' respondents
      // chose.  An item with fewer than two has no thresholds to give, and its
      // pairs no table: polychoric() of the table as it is says so.
      const kept_categories &a = kept[i], &b = kept[j];
      const double* shown_rows = out.item_thresholds.data() + out.threshold_offsets[i];
      const double* shown_cols = out.item_thresholds.data() + out.threshold_offsets[j];
      if (a.count < 2 || b.count < 2) {
        for (int c = 0; c < ki * kj; ++c) cells[c] = static_cast<double>(t[c]);
        detail::store_ordinal_pair(out, p, {cells, ki, kj}, n, nullptr, nullptr, shown_rows,
                                   ki - 1, shown_cols, kj - 1, o);
        continue;
      }
      for (int x = 0; x < a.count; ++x)
        for (int y = 0; y < b.count; ++y)
          cells[x * b.count + y] = static_cast<double>(t[a.category[x] * kj + b.category[y]]);
      detail::store_ordinal_pair(out, p, {cells, a.count, b.count}, n, a.threshold, b.threshold,
                                 shown_rows, ki - 1, shown_cols, kj - 1, o);
    }
    return last - first;
  });

  if (o.smooth) detail::smooth_correlations(out, o);
  return out;
}

matrix_result estimate_matrix(const ordinal_data& data, const matrix_options& o) {
  return estimate_matrix(count_pairs(data, o), o);
}

}  // namespace tetrachoric
