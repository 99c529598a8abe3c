// Pair counting: AND and popcount over the items' bit sets, blocked for the
// cache, and the additivity of counts.
//
// The pairs are cut into tiles of kBlock x kBlock items, one parallel task
// each, and the words into chunks of kChunk: within a chunk an item's words
// (2 x 2 KiB) stay in L1 while they meet the other block's items, whose
// words (kBlock x 4 KiB) stay in L2.
#include <algorithm>
#include <tetrachoric/matrix.hpp>
#include <utility>
#include <vector>

#include "matrix/parallel_stage.h"
#include "matrix/popcount_kernels.h"

namespace tetrachoric::inline v2 {
namespace {

constexpr std::size_t kBlock = 32;
constexpr std::size_t kChunk = 256;  // words; a multiple of the kernels' 8
// Below this many word pairs (about 0.1 ms on one core) the counting runs
// on the calling thread: waking the workers would cost more.
constexpr std::size_t kSerialWords = std::size_t{1} << 20;

}  // namespace

pair_counts& pair_counts::operator+=(const pair_counts& other) {
  if (other.items != items || other.cells.size() != cells.size() ||
      other.totals.size() != totals.size())
    throw std::invalid_argument("pair_counts: adding counts of a different number of items");
  for (std::size_t p = 0; p < cells.size(); ++p) {
    cells[p].a += other.cells[p].a;
    cells[p].b += other.cells[p].b;
    cells[p].c += other.cells[p].c;
    cells[p].d += other.cells[p].d;
  }
  for (std::size_t i = 0; i < totals.size(); ++i) {
    totals[i].present += other.totals[i].present;
    totals[i].ones += other.totals[i].ones;
  }
  return *this;
}

pair_counts count_pairs(const binary_data& data, const matrix_options& o) {
  const std::size_t m = data.items();
  const std::size_t words = data.words_per_item();
  const detail::popcount_kernels& kernels = detail::best_popcount_kernels();
  pair_counts counts;
  counts.items = m;
  counts.totals.resize(m);
  std::vector<char> complete(m);
  const unsigned threads = pair_count(m) * words < kSerialWords ? 1 : o.threads;
  // The 16 MB of cells for 1,000 items are zeroed while the items' totals
  // are counted.
  detail::parallel_calls(threads, {[&] { counts.cells.resize(pair_count(m)); },
                             [&] {
                               for (std::size_t i = 0; i < m; ++i) {
                                 item_counts& t = counts.totals[i];
                                 t.ones = kernels.one(data.ones(i), data.present(i), words);
                                 t.present = kernels.one(data.present(i), data.present(i), words);
                                 complete[i] = t.present == data.respondents();
                               }
                             }});

  const std::size_t blocks = (m + kBlock - 1) / kBlock;
  std::vector<std::pair<std::size_t, std::size_t>> tiles;
  for (std::size_t bi = 0; bi < blocks; ++bi)
    for (std::size_t bj = bi; bj < blocks; ++bj) tiles.emplace_back(bi, bj);

  detail::parallel_stage(tiles.size(), threads, stage::counting, pair_count(m), o.progress,
                 [&](std::size_t t) {
                   const std::size_t i0 = tiles[t].first * kBlock, j0 = tiles[t].second * kBlock;
                   const std::size_t i1 = std::min(m, i0 + kBlock), j1 = std::min(m, j0 + kBlock);
                   // sums[i - i0][j - j0]: both ones, ones i & present j,
                   // present i & ones j, both present.
                   std::uint64_t sums[kBlock][kBlock][4] = {};
                   for (std::size_t w0 = 0; w0 < words; w0 += kChunk) {
                     const std::size_t length = std::min(kChunk, words - w0);
                     for (std::size_t i = i0; i < i1; ++i) {
                       const detail::item_words wi{data.ones(i) + w0, data.present(i) + w0};
                       for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
                         std::uint64_t(&s)[4] = sums[i - i0][j - j0];
                         if (complete[i] && complete[j]) {
                           s[0] += kernels.one(wi.ones, data.ones(j) + w0, length);
                         } else {
                           kernels.four(wi, detail::item_words{data.ones(j) + w0, data.present(j) + w0},
                                        length, s);
                         }
                       }
                     }
                   }
                   std::size_t pairs = 0;
                   for (std::size_t i = i0; i < i1; ++i)
                     for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
                       const std::uint64_t(&s)[4] = sums[i - i0][j - j0];
                       const bool whole = complete[i] && complete[j];
                       const std::uint64_t d = s[0];
                       const std::uint64_t ones_i = whole ? counts.totals[i].ones : s[1];
                       const std::uint64_t ones_j = whole ? counts.totals[j].ones : s[2];
                       const std::uint64_t n = whole ? data.respondents() : s[3];
                       cell_counts& cell = counts.cells[pair_index(m, i, j)];
                       cell.d = d;
                       cell.c = ones_i - d;
                       cell.b = ones_j - d;
                       cell.a = n - ones_i - ones_j + d;
                       ++pairs;
                     }
                   return pairs;
                 });
  return counts;
}

}  // namespace tetrachoric
