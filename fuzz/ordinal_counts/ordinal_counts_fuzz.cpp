// Fuzzing ordinal data and counts.  The input's first byte gives the number
// of items (1 to 4), the next ones their categories (2 to 6), the next the
// number of respondents (0 to 127), then their codes (a byte each, taken
// modulo categories + 1, the last value missing); what remains makes counts
// by hand: a cell changed, and a map of each item's categories.
//
// Whatever the bytes, nothing crashes, and:
//   - the packed data hold the codes, and their counts are the direct
//     count of the codes, which counts_fault accepts;
//   - every pair of the matrix is polychoric() of its table (estimate()
//     for two binary items), an estimate of r in [-1, 1];
//   - counts made by hand are refused by counts_fault or consistent, and
//     their matrix is made without a crash;
//   - a renumbering is refused, or keeps every item's responses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "../fuzz_check.h"

namespace {

using namespace tetrachoric;

struct bytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

std::uint64_t item_total(const ordinal_counts& c, std::size_t i) {
  std::uint64_t n = 0;
  for (std::size_t x = c.total_offsets[i]; x < c.total_offsets[i + 1]; ++x) n += c.totals[x];
  return n;
}

void check_matrix(const ordinal_counts& counts, const matrix_options& o) {
  const matrix_result m = estimate_matrix(counts, o);
  FUZZ_CHECK(m.r.size() == pair_count(counts.items));
  for (std::size_t i = 0; i < counts.items; ++i)
    for (std::size_t j = i + 1; j < counts.items; ++j) {
      const std::size_t p = pair_index(counts.items, i, j);
      if (m.state[p] == status::ok) FUZZ_CHECK(m.r[p] >= -1.0 && m.r[p] <= 1.0);
      else FUZZ_CHECK(std::isnan(m.r[p]));
      if (o.thresholds == thresholds::global) continue;
      const int ki = counts.categories[i], kj = counts.categories[j];
      const std::uint64_t* t = counts.table(i, j);
      std::vector<double> cells(t, t + ki * kj);
      const double r = ki == 2 && kj == 2
                           ? estimate(table{cells[0], cells[1], cells[2], cells[3]}, o).r
                           : polychoric({cells.data(), ki, kj}, o).r;
      FUZZ_CHECK(same_bits(m.r[p], r));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytes in{data, size};
  const std::size_t m = 1 + in.next() % 4;
  std::vector<int> k(m);
  for (int& c : k) c = 2 + in.next() % 5;
  const std::size_t respondents = in.next() % 128;
  std::vector<std::int8_t> codes(respondents * m);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < m; ++i) {
      const int c = in.next() % (k[i] + 1);
      codes[r * m + i] = static_cast<std::int8_t>(c == k[i] ? -1 : c);
    }

  const ordinal_data packed = pack_ordinal(codes.data(), row_major<std::int8_t>(respondents, m), k, 1);
  ordinal_counts direct(k);
  for (std::size_t r = 0; r < respondents; ++r)
    for (std::size_t i = 0; i < m; ++i) {
      const int x = codes[r * m + i];
      FUZZ_CHECK(packed.get(r, i) == x);
      if (x < 0) continue;
      ++direct.totals[direct.total_offsets[i] + static_cast<std::size_t>(x)];
      for (std::size_t j = i + 1; j < m; ++j)
        if (codes[r * m + j] >= 0)
          ++direct.cells[direct.cell_offsets[pair_index(m, i, j)] +
                         static_cast<std::size_t>(x * k[j] + codes[r * m + j])];
    }
  const ordinal_counts counts = count_pairs(packed);
  FUZZ_CHECK(counts.cells == direct.cells && counts.totals == direct.totals);
  FUZZ_CHECK(counts_fault(counts).empty());
  matrix_options pairwise, global;
  global.thresholds = thresholds::global;
  global.fit = true;
  global.interval_level = 0.9;
  check_matrix(counts, pairwise);
  check_matrix(counts, global);

  // By hand: one count changed by a signed byte.
  ordinal_counts hand = counts;
  const std::size_t where = in.next();
  const int change = static_cast<std::int8_t>(in.next());
  std::vector<std::uint64_t>& target = in.next() % 2 || hand.cells.empty() ? hand.totals : hand.cells;
  std::uint64_t& cell = target[where % target.size()];
  cell = change < 0 && cell < static_cast<std::uint64_t>(-change) ? 0 : cell + static_cast<std::uint64_t>(static_cast<std::int64_t>(change));
  if (counts_fault(hand).empty()) check_matrix(hand, pairwise);
  else estimate_matrix(hand, global);

  // A renumbering into categories of the bytes' choosing.
  std::vector<std::vector<std::size_t>> to(m);
  std::vector<int> wider(m);
  for (std::size_t i = 0; i < m; ++i) {
    wider[i] = 2 + in.next() % 6;
    const std::size_t entries = in.next() % (static_cast<std::size_t>(k[i]) + 1);
    for (std::size_t x = 0; x < entries; ++x) to[i].push_back(in.next() % 8);
  }
  ordinal_counts renumbered = counts;
  try {
    recode(renumbered, to, wider);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  FUZZ_CHECK(renumbered.categories == wider);
  FUZZ_CHECK(counts_fault(renumbered).empty());
  for (std::size_t i = 0; i < m; ++i) FUZZ_CHECK(item_total(renumbered, i) == item_total(counts, i));
  return 0;
}
