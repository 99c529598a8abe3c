// Every pair's estimate, in parallel, from its counted table.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tetrachoric/matrix.hpp>

#include "matrix/pair_estimates.h"
#include "matrix/parallel_stage.h"
#include "matrix/smooth_correlations.h"

namespace tetrachoric::inline v2 {
namespace {

// A task holds from kFewestPairs to kMostPairs pairs (each takes about
// 2 us): about eight tasks a thread where the matrix allows, so that a
// small matrix still spreads over every core and the last tasks finish
// together, yet a task always dwarfs its scheduling.
constexpr std::size_t kFewestPairs = 16, kMostPairs = 256;
// Fewer pairs than this (about 0.1 ms of work) are estimated on the
// calling thread.
constexpr std::size_t kSerialPairs = 64;

}  // namespace

std::size_t matrix_result::estimated() const noexcept {
  return static_cast<std::size_t>(std::count(state.begin(), state.end(), status::ok));
}

matrix_result estimate_matrix(const pair_counts& counts, const matrix_options& o) {
  const std::size_t m = counts.items;
  const std::size_t pairs = pair_count(m);
  if (counts.cells.size() != pairs || counts.totals.size() != m)
    throw std::invalid_argument("estimate_matrix: counts of an inconsistent shape");

  const unsigned threads = pairs < kSerialPairs ? 1 : detail::thread_count(o.threads);
  const std::size_t per_task =
      std::clamp(pairs / (8 * std::size_t{threads}), kFewestPairs, kMostPairs);

  matrix_result out;
  out.items = m;
  detail::size_pair_values(out, pairs, o, threads);
  const bool refused = check(o) != status::ok;
  const bool global = o.thresholds == thresholds::global;
  std::vector<double> item_threshold;
  if (global)
    for (const item_counts& c : counts.totals)
      item_threshold.push_back(detail::cumulative_threshold(c.present - c.ones, c.ones));

  out.threshold_offsets.resize(m + 1);
  for (std::size_t i = 0; i < m; ++i) {
    out.threshold_offsets[i] = i;  // binary items: one threshold each
    out.item_thresholds.push_back(
        global ? item_threshold[i]
               : detail::pairwise_binary_threshold(counts.totals[i].present, counts.totals[i].ones, o));
  }
  out.threshold_offsets[m] = m;

  const std::size_t tasks = (pairs + per_task - 1) / per_task;
  detail::parallel_stage(tasks, threads, stage::estimating, pairs, o.progress, [&](std::size_t t) {
    const std::size_t first = t * per_task, last = std::min(pairs, first + per_task);
    // The items (i, j) of the task's first pair; row i holds m - 1 - i pairs.
    std::size_t i = 0, row_start = 0;
    while (row_start + (m - 1 - i) <= first) row_start += m - 1 - i++;
    std::size_t j = i + 1 + (first - row_start);
    for (std::size_t p = first; p < last; ++p, ++j) {
      if (j == m) {
        ++i;
        j = i + 1;
      }
      const cell_counts& c = counts.cells[p];
      if (refused) {
        detail::store_refused(out, p, c.n(), o);
        continue;
      }
      const table cells{static_cast<double>(c.a), static_cast<double>(c.b),
                        static_cast<double>(c.c), static_cast<double>(c.d)};
      const double given[2] = {global ? item_threshold[i] : 0.0, global ? item_threshold[j] : 0.0};
      detail::store_binary_pair(out, p, cells, c.n(), global ? given : nullptr, o);
    }
    return last - first;
  });

  if (o.smooth) detail::smooth_correlations(out, o);
  return out;
}

matrix_result estimate_matrix(const binary_data& data, const matrix_options& o) {
  return estimate_matrix(count_pairs(data, o), o);
}

std::vector<double> square(const std::vector<double>& per_pair, std::size_t items,
                           double diagonal) {
  if (per_pair.size() != pair_count(items))
    throw std::invalid_argument("square: not one value per pair");
  std::vector<double> full(items * items, diagonal);
  std::size_t p = 0;
  for (std::size_t i = 0; i < items; ++i)
    for (std::size_t j = i + 1; j < items; ++j, ++p) {
      full[i * items + j] = per_pair[p];
      full[j * items + i] = per_pair[p];
    }
  return full;
}

status check(const matrix_options& o) noexcept {
  return *check_message(o) ? status::bad_options : status::ok;
}

const char* check_message(const matrix_options& o) noexcept {
  const char* const estimator = check_message(static_cast<const options&>(o));
  if (*estimator) return estimator;
  if (o.thresholds == thresholds::global && o.algorithm == algorithm::classic)
    return "algorithm classic cannot hold thresholds fixed (global or given thresholds): use algorithm exact";
  if (o.interval_level && !(*o.interval_level > 0.0 && *o.interval_level < 1.0))
    return "interval_level must lie between 0 and 1, both excluded";
  return "";
}

}  // namespace tetrachoric
