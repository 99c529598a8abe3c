// The tables of every pair of ordinal items, counted tile by tile: for
// count_pairs, which stores them, and for estimate_matrix of the data,
// which estimates each pair as soon as its tile is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tetrachoric/ordinal.hpp>
#include <utility>
#include <vector>

#include "matrix/popcount_kernels.h"

namespace tetrachoric::inline v2::detail {

class ordinal_pair_tables {
 public:
  // The items' planes and their totals, and tiles of items for `threads`
  // threads (0: every core), about `tiles_per_thread` each.
  ordinal_pair_tables(const ordinal_data& data, unsigned threads, std::size_t tiles_per_thread);

  const std::vector<int>& categories() const noexcept { return categories_; }
  // Item i's responses per category, K_i counts at offsets()[i].
  const std::vector<std::uint64_t>& totals() const noexcept { return totals_; }
  const std::vector<std::size_t>& offsets() const noexcept { return offsets_; }

  // Counts every pair's K_i x K_j table, row by row, and hands it to
  // table(i, j, cells) on the thread that counted it, the tiles in
  // parallel; progress of stage `what` over the pairs (parallel_stage).
  using table_sink = std::function<void(std::size_t, std::size_t, const std::uint64_t*)>;
  void count(stage what, const progress_callback& progress, const table_sink& table) const;

 private:
  // The planes of an item that are counted.
  struct item_planes {
    const std::uint64_t* plane[max_categories];
    int first;  // 0, or 1 when the item has no missing response
    int count;  // planes first .. categories - 1
  };

  const ordinal_data& data_;
  const popcount_kernels& kernels_;
  std::vector<int> categories_;
  std::vector<item_planes> items_;
  std::vector<std::size_t> offsets_;              // of each item's K_i values
  std::vector<std::uint64_t> cumulative_totals_;  // |plane x| of each item
  std::vector<std::uint64_t> totals_;
  unsigned threads_;
  std::size_t chunk_, block_;
  std::vector<std::pair<std::size_t, std::size_t>> tiles_;
};

}  // namespace tetrachoric::inline v2::detail
