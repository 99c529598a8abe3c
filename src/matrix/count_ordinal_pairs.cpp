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

#include "matrix/parallel_stage.h"
#include "matrix/popcount_kernels.h"

namespace tetrachoric::inline v2 {
namespace {

// Tiles of up to 32 x 32 items, smaller where that would leave fewer than
// about eight tiles a thread (100 items make 10 tiles of 32, 136 of 7).
constexpr std::size_t kMostBlock = 32, kFewestBlock = 4, kTilesPerThread = 8;
// About 16 KiB of each item's planes stay in L1 within a chunk: 256 words
// of up to 8 planes, fewer words for items of more categories.
constexpr std::size_t kChunkWordsTimesPlanes = 2048, kMostChunk = 256;
// Below this many word pairs the counting runs on the calling thread.
constexpr std::size_t kSerialWords = std::size_t{1} << 20;

// The planes of an item that are counted.
struct item_planes {
  const std::uint64_t* plane[max_categories];
  int first;   // 0, or 1 when the item has no missing response
  int count;   // planes first .. categories - 1
};

}  // namespace

ordinal_counts count_pairs(const ordinal_data& data, const matrix_options& o) {
  const std::size_t m = data.items();
  const std::size_t words = data.words_per_item();
  const detail::popcount_kernels& kernels = detail::best_popcount_kernels();
  std::vector<int> categories(m);
  int most = 2;
  for (std::size_t i = 0; i < m; ++i) most = std::max(most, categories[i] = data.categories(i));

  std::vector<item_planes> items(m);
  std::size_t work = 0;  // word pairs met, roughly
  for (std::size_t i = 0; i < m; ++i) {
    item_planes& it = items[i];
    it.plane[0] = data.present(i);
    for (int k = 1; k < categories[i]; ++k) it.plane[k] = data.at_least(i, k);
    work += static_cast<std::size_t>(categories[i]);
  }
  work = work * work / 2 * words;
  const unsigned threads = work < kSerialWords ? 1 : o.threads;

  ordinal_counts counts;
  // The cells, hundreds of MB for a thousand items, are zeroed while the
  // items' totals are counted.
  std::vector<std::uint64_t> cumulative_totals;  // |plane x| of each item, at total_offsets
  detail::parallel_calls(threads, {[&] { counts = ordinal_counts(categories); },
                                   [&] {
                                     std::vector<std::size_t> at(m + 1, 0);
                                     for (std::size_t i = 0; i < m; ++i)
                                       at[i + 1] = at[i] + static_cast<std::size_t>(categories[i]);
                                     cumulative_totals.resize(at[m]);
                                     for (std::size_t i = 0; i < m; ++i) {
                                       for (int x = 0; x < categories[i]; ++x)
                                         cumulative_totals[at[i] + static_cast<std::size_t>(x)] =
                                             kernels.one(items[i].plane[x], items[i].plane[x], words);
                                       const bool complete =
                                           cumulative_totals[at[i]] == data.respondents();
                                       items[i].first = complete ? 1 : 0;
                                       items[i].count = categories[i] - items[i].first;
                                     }
                                   }});
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint64_t* cumulative = cumulative_totals.data() + counts.total_offsets[i];
    std::uint64_t* totals = counts.totals.data() + counts.total_offsets[i];
    for (int x = 0; x < categories[i]; ++x)
      totals[x] = cumulative[x] - (x + 1 < categories[i] ? cumulative[x + 1] : 0);
  }

  const std::size_t chunk = std::clamp<std::size_t>(
      kChunkWordsTimesPlanes / static_cast<std::size_t>(most) / 8 * 8, 8, kMostChunk);
  std::size_t block = kMostBlock;
  const std::size_t wanted = kTilesPerThread * detail::thread_count(threads);
  while (block > kFewestBlock) {
    const std::size_t b = (m + block - 1) / block;
    if (b * (b + 1) / 2 >= wanted) break;
    --block;
  }
  const std::size_t blocks = (m + block - 1) / block;
  std::vector<std::pair<std::size_t, std::size_t>> tiles;
  for (std::size_t bi = 0; bi < blocks; ++bi)
    for (std::size_t bj = bi; bj < blocks; ++bj) tiles.emplace_back(bi, bj);

  detail::parallel_stage(
      tiles.size(), threads, stage::counting, pair_count(m), o.progress, [&](std::size_t t) {
        const std::size_t i0 = tiles[t].first * block, j0 = tiles[t].second * block;
        const std::size_t i1 = std::min(m, i0 + block), j1 = std::min(m, j0 + block);
        // Each pair's counted N(x, y), x and y over the counted planes, row
        // by row, at sums[at[i - i0][j - j0]].
        std::vector<std::size_t> at;
        std::size_t size = 0;
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = j0; j < j1; ++j) {
            at.push_back(size);
            if (j > i) size += static_cast<std::size_t>(items[i].count * items[j].count);
          }
        std::vector<std::uint64_t> sums(size, 0);
        const std::size_t width = j1 - j0;
        for (std::size_t w0 = 0; w0 < words; w0 += chunk) {
          const std::size_t length = std::min(chunk, words - w0);
          for (std::size_t i = i0; i < i1; ++i) {
            const item_planes& a = items[i];
            for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
              const item_planes& b = items[j];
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
                    kernels.four({ax, a.plane[a.first + x + 1] + w0},
                                 {by, b.plane[b.first + y + 1] + w0}, length, q);
                    here[0] += q[0];
                    here[1] += q[1];
                    here[cols] += q[2];
                    here[cols + 1] += q[3];
                  } else {
                    here[0] += kernels.one(ax, by, length);
                    if (two_cols) here[1] += kernels.one(ax, b.plane[b.first + y + 1] + w0, length);
                    if (two_rows) here[cols] += kernels.one(a.plane[a.first + x + 1] + w0, by, length);
                  }
                }
              }
            }
          }
        }
        std::size_t pairs = 0;
        std::uint64_t n[(max_categories + 1) * (max_categories + 1)];
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
            const item_planes &a = items[i], &b = items[j];
            const int ki = categories[i], kj = categories[j];
            const std::uint64_t* s = sums.data() + at[(i - i0) * width + (j - j0)];
            const std::uint64_t* ti = cumulative_totals.data() + counts.total_offsets[i];
            const std::uint64_t* tj = cumulative_totals.data() + counts.total_offsets[j];
            const int stride = kj + 1;
            for (int x = 0; x <= ki; ++x)
              for (int y = 0; y <= kj; ++y) {
                std::uint64_t& v = n[x * stride + y];
                if (x == ki || y == kj)
                  v = 0;
                else if (x >= a.first && y >= b.first)
                  v = s[(x - a.first) * b.count + (y - b.first)];
                else if (x < a.first && y < b.first)
                  v = data.respondents();
                else
                  v = x < a.first ? tj[y] : ti[x];  // a complete item's plane 0
              }
            std::uint64_t* cells = counts.cells.data() + counts.cell_offsets[pair_index(m, i, j)];
            for (int x = 0; x < ki; ++x)
              for (int y = 0; y < kj; ++y)
                cells[x * kj + y] = n[x * stride + y] - n[(x + 1) * stride + y] -
                                    n[x * stride + y + 1] + n[(x + 1) * stride + y + 1];
            ++pairs;
          }
        return pairs;
      });
  return counts;
}

}  // namespace tetrachoric
