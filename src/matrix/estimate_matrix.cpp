// Every pair's estimate, in parallel, from its counted table.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tetrachoric/matrix.hpp>

#include "matrix/parallel_stage.h"
#include "matrix/smooth_correlations.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
namespace {

// A task holds from kFewestPairs to kMostPairs pairs (each takes about
// 2 us): about eight tasks a thread where the matrix allows, so that a
// small matrix still spreads over every core and the last tasks finish
// together, yet a task always dwarfs its scheduling.
constexpr std::size_t kFewestPairs = 16, kMostPairs = 256;
// Fewer pairs than this (about 0.1 ms of work) are estimated on the
// calling thread; arrays of fewer bytes than kSerialFill are zeroed there.
constexpr std::size_t kSerialPairs = 64;
constexpr std::size_t kSerialFill = std::size_t{1} << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An item's threshold from all its responses: the normal quantile of its
// proportion of 0s, through the smaller tail so that a proportion near 1
// keeps its accuracy.  Infinite for an item with one response only, NaN
// for one without responses.
double global_threshold(const item_counts& c) {
  const double present = static_cast<double>(c.present);
  const double zeros = static_cast<double>(c.present - c.ones);
  return zeros <= c.ones ? detail::normal_quantile(zeros / present)
                         : -detail::normal_quantile(static_cast<double>(c.ones) / present);
}

// An item's threshold from all its responses as the pairwise estimate of
// the algorithm computes a table's: that of a table with the item's margins
// and no empty cell (each count halved, exactly), so that a pair without
// missing responses and without an empty cell has the same.  An item of
// one category has the infinite threshold, one without responses NaN.
double pairwise_threshold(const item_counts& c, const options& o) {
  if (c.present == 0) return kNaN;
  if (c.ones == 0 || c.ones == c.present)
    return c.ones == 0 ? std::numeric_limits<double>::infinity()
                       : -std::numeric_limits<double>::infinity();
  const double zeros = static_cast<double>(c.present - c.ones) / 2;
  const double ones = static_cast<double>(c.ones) / 2;
  // No cell is empty, so the zero-cell convention leaves the table alone.
  const result e = estimate(table{zeros, zeros, ones, ones}, o);
  return e.state == status::ok ? e.threshold_row : kNaN;
}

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
  // Nine arrays of a value per pair, 30 MB for 1,000 items: filled with
  // their zeros side by side, not one after the other.
  detail::parallel_calls(pairs * sizeof(double) < kSerialFill ? 1 : threads,
                 {[&] { out.r.resize(pairs); }, [&] { out.se.resize(pairs); },
                  [&] { out.se_at_zero.resize(pairs); }, [&] { out.p_value.resize(pairs); },
                  [&] { out.threshold_1.resize(pairs); }, [&] { out.threshold_2.resize(pairs); },
                  [&] { out.n.resize(pairs); }, [&] { out.how.resize(pairs); },
                  [&] { out.state.resize(pairs); }});
  const options& estimate_options = o;
  const bool global = o.thresholds == thresholds::global;
  std::vector<double> item_threshold;
  if (global)
    for (const item_counts& c : counts.totals) item_threshold.push_back(global_threshold(c));

  out.threshold_offsets.resize(m + 1);
  for (std::size_t i = 0; i < m; ++i) {
    out.threshold_offsets[i] = i;  // binary items: one threshold each
    out.item_thresholds.push_back(global ? item_threshold[i]
                                         : pairwise_threshold(counts.totals[i], estimate_options));
  }
  out.threshold_offsets[m] = m;

  const std::size_t tasks = (pairs + per_task - 1) / per_task;
  detail::parallel_stage(tasks, threads, stage::estimating, pairs, o.progress, [&](std::size_t t) {
    const std::size_t first = t * per_task, last = std::min(pairs, first + per_task);
    // The items (i, j) of the task's first pair; row i holds m - 1 - i pairs.
    std::size_t i = 0, row_start = 0;
    while (row_start + (m - 1 - i) <= first) row_start += m - 1 - i++;
    std::size_t j = i + 1 + (first - row_start);
    for (std::size_t p = first; p < last; ++p) {
      if (j == m) {
        ++i;
        j = i + 1;
      }
      const cell_counts& c = counts.cells[p];
      const table cells{static_cast<double>(c.a), static_cast<double>(c.b),
                        static_cast<double>(c.c), static_cast<double>(c.d)};
      const result e = global ? estimate(cells, item_threshold[i], item_threshold[j], estimate_options)
                              : estimate(cells, estimate_options);
      ++j;
      const bool ok = e.state == status::ok;
      out.r[p] = e.r;
      out.se[p] = e.se;
      out.se_at_zero[p] = e.se_at_zero;
      out.p_value[p] = e.p_value;
      out.threshold_1[p] = ok ? e.threshold_row : kNaN;
      out.threshold_2[p] = ok ? e.threshold_col : kNaN;
      out.n[p] = c.n();
      out.how[p] = e.how;
      out.state[p] = e.state;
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
  return "";
}

}  // namespace tetrachoric
