// Pair counting for ordinal items: popcounts of the ANDs of the items'
// cumulative planes, then inclusion-exclusion.
//
// With plane 0 an item's present responses and plane x >= 1 its responses
// of at least x, N(x, y) = |plane x of i & plane y of j| counts the
// respondents at or above (x, y), and cell (x, y) of the pair's table is
//   N(x, y) - N(x + 1, y) - N(x, y + 1) + N(x + 1, y + 1)
// (N beyond the last category 0).  An item without missing responses has
// every respondent present, so its plane 0 meets the other item's planes
// in that item's own totals, and only the other planes are counted.  The
// planes are met two by two with the binary engine's four-way kernel (one
// pair of binary items is exactly its one call), and the tiles and chunks
// are those of the binary counting.
#include <algorithm>
#include <tetrachoric/ordinal.hpp>
#include <utility>
#include <vector>

#include "matrix/count_ordinal_pairs.h"
#include "matrix/parallel_stage.h"

namespace tetrachoric::inline v2 {
namespace detail {
namespace {

// Tiles of up to 32 x 32 items, smaller where that would leave fewer than
// the tiles a thread asks for (eight for counting alone: 100 items on 15
// threads make 120 tiles of 7, not 10 of 32).
constexpr std::size_t kMostBlock = 32, kFewestBlock = 4, kCountingTiles = 8;
// About 16 KiB of each item's planes stay in L1 within a chunk: 256 words
// of up to 8 planes, fewer words for items of more categories.
constexpr std::size_t kChunkWordsTimesPlanes = 2048, kMostChunk = 256;
// Below this many word pairs the counting runs on the calling thread.
constexpr std::size_t kSerialWords = std::size_t{1} << 20;

}  // namespace

ordinal_pair_tables::ordinal_pair_tables(const ordinal_data& data, unsigned threads,
                                         std::size_t tiles_per_thread)
    : data_(data), kernels_(best_popcount_kernels()), threads_(threads) {
  const std::size_t m = data.items();
  const std::size_t words = data.words_per_item();
  categories_.resize(m);
  int most = 2;
  for (std::size_t i = 0; i < m; ++i) most = std::max(most, categories_[i] = data.categories(i));

  items_.resize(m);
  offsets_.assign(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i) {
    item_planes& it = items_[i];
    it.plane[0] = data.present(i);
    for (int k = 1; k < categories_[i]; ++k) it.plane[k] = data.at_least(i, k);
    offsets_[i + 1] = offsets_[i] + static_cast<std::size_t>(categories_[i]);
  }

  cumulative_totals_.resize(offsets_[m]);
  totals_.resize(offsets_[m]);
  for (std::size_t i = 0; i < m; ++i) {
    std::uint64_t* cumulative = cumulative_totals_.data() + offsets_[i];
    for (int x = 0; x < categories_[i]; ++x)
      cumulative[x] = kernels_.one(items_[i].plane[x], items_[i].plane[x], words);
    const bool complete = cumulative[0] == data.respondents();
    items_[i].first = complete ? 1 : 0;
    items_[i].count = categories_[i] - items_[i].first;
    std::uint64_t* totals = totals_.data() + offsets_[i];
    for (int x = 0; x < categories_[i]; ++x)
      totals[x] = cumulative[x] - (x + 1 < categories_[i] ? cumulative[x + 1] : 0);
  }

  chunk_ = std::clamp<std::size_t>(kChunkWordsTimesPlanes / static_cast<std::size_t>(most) / 8 * 8,
                                   8, kMostChunk);
  block_ = kMostBlock;
  const std::size_t wanted = tiles_per_thread * thread_count(threads_);
  while (block_ > kFewestBlock) {
    const std::size_t b = (m + block_ - 1) / block_;
    if (b * (b + 1) / 2 >= wanted) break;
    --block_;
  }
  const std::size_t blocks = (m + block_ - 1) / block_;
  for (std::size_t bi = 0; bi < blocks; ++bi)
    for (std::size_t bj = bi; bj < blocks; ++bj) tiles_.emplace_back(bi, bj);
}

void ordinal_pair_tables::count(stage what, const progress_callback& progress,
                                const table_sink& table) const {
  const std::size_t m = items_.size(), words = data_.words_per_item(), block = block_;
  parallel_stage(
      tiles_.size(), threads_, what, pair_count(m), progress, [&](std::size_t t) {
        const std::size_t i0 = tiles_[t].first * block, j0 = tiles_[t].second * block;
        const std::size_t i1 = std::min(m, i0 + block), j1 = std::min(m, j0 + block);
        // Each pair's counted N(x, y), x and y over the counted planes, row
        // by row, at sums[at[i - i0][j - j0]].
        std::vector<std::size_t> at;
        std::size_t size = 0;
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = j0; j < j1; ++j) {
            at.push_back(size);
            if (j > i) size += static_cast<std::size_t>(items_[i].count * items_[j].count);
          }
        std::vector<std::uint64_t> sums(size, 0);
        const std::size_t width = j1 - j0;
        for (std::size_t w0 = 0; w0 < words; w0 += chunk_) {
          const std::size_t length = std::min(chunk_, words - w0);
          for (std::size_t i = i0; i < i1; ++i) {
            const item_planes& a = items_[i];
            for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
              const item_planes& b = items_[j];
              std::uint64_t* s = sums.data() + at[(i - i0) * width + (j - j0)];
              const int cols = b.count;
              for (int x = 0; x < a.count; x += 2) {
                const std::uint64_t* ax = a.plane[a.first + x] + w0;
                const bool two_rows = x + 1 < a.count;
                for (int y = 0; y < cols; y += 2) {
                  const std::uint64_t* by = b.plane[b.first + y] + w0;
                  const bool two_cols = y + 1 < cols;
                  std::uint64_t* here = s + x * cols + y;
                  if (two_rows && two_cols) {
                    // four(): x&y, x&(y+1), (x+1)&y, (x+1)&(y+1).
                    std::uint64_t q[4] = {};
                    kernels_.four({ax, a.plane[a.first + x + 1] + w0},
                                  {by, b.plane[b.first + y + 1] + w0}, length, q);
                    here[0] += q[0];
                    here[1] += q[1];
                    here[cols] += q[2];
                    here[cols + 1] += q[3];
                  } else {
                    here[0] += kernels_.one(ax, by, length);
                    if (two_cols) here[1] += kernels_.one(ax, b.plane[b.first + y + 1] + w0, length);
                    if (two_rows) here[cols] += kernels_.one(a.plane[a.first + x + 1] + w0, by, length);
                  }
                }
              }
            }
          }
        }
        std::size_t pairs = 0;
        std::uint64_t n[(max_categories + 1) * (max_categories + 1)];
        std::uint64_t cells[max_categories * max_categories];
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
            const item_planes &a = items_[i], &b = items_[j];
            const int ki = categories_[i], kj = categories_[j];
            const std::uint64_t* s = sums.data() + at[(i - i0) * width + (j - j0)];
            const std::uint64_t* ti = cumulative_totals_.data() + offsets_[i];
            const std::uint64_t* tj = cumulative_totals_.data() + offsets_[j];
            const int stride = kj + 1;
            for (int x = 0; x <= ki; ++x)
              for (int y = 0; y <= kj; ++y) {
                std::uint64_t& v = n[x * stride + y];
                if (x == ki || y == kj)
                  v = 0;
                else if (x >= a.first && y >= b.first)
                  v = s[(x - a.first) * b.count + (y - b.first)];
                else if (x < a.first && y < b.first)
                  v = data_.respondents();
                else
                  v = x < a.first ? tj[y] : ti[x];  // a complete item's plane 0
              }
            for (int x = 0; x < ki; ++x)
              for (int y = 0; y < kj; ++y)
                cells[x * kj + y] = n[x * stride + y] - n[(x + 1) * stride + y] -
                                    n[x * stride + y + 1] + n[(x + 1) * stride + y + 1];
            table(i, j, cells);
            ++pairs;
          }
        return pairs;
      });
}

}  // namespace detail

ordinal_counts count_pairs(const ordinal_data& data, const matrix_options& o) {
  std::size_t work = 0;  // word pairs met, roughly
  for (std::size_t i = 0; i < data.items(); ++i) work += static_cast<std::size_t>(data.categories(i));
  work = work * work / 2 * data.words_per_item();
  const detail::ordinal_pair_tables tables(data, work < detail::kSerialWords ? 1 : o.threads,
                                           detail::kCountingTiles);
  ordinal_counts counts(tables.categories());
  std::copy(tables.totals().begin(), tables.totals().end(), counts.totals.begin());
  tables.count(stage::counting, o.progress,
                [&](std::size_t i, std::size_t j, const std::uint64_t* cells) {
                  const std::size_t at = counts.cell_offsets[pair_index(counts.items, i, j)];
                  std::copy(cells, cells + counts.categories[i] * counts.categories[j],
                            counts.cells.begin() + static_cast<std::ptrdiff_t>(at));
                });
  return counts;
}

}  // namespace tetrachoric
