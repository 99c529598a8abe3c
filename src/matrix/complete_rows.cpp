// Listwise deletion: the bits of the complete rows, packed together.
#include "matrix/complete_rows.h"

#include <bit>
#include <cstddef>
#include <vector>

namespace tetrachoric::inline v2::detail {
namespace {

// Appends the low `count` bits of `bits` at bit `at` of `out`.
void append_bits(std::uint64_t* out, std::size_t at, std::uint64_t bits, int count) {
  if (count == 0) return;
  const std::size_t word = at / 64;
  const unsigned shift = at % 64;
  out[word] |= bits << shift;
  if (shift != 0 && shift + static_cast<unsigned>(count) > 64) out[word + 1] |= bits >> (64 - shift);
}

// The bits of `x` at the set bits of `mask`, gathered to the low end (what
// BMI2's pext does, which not every CPU has).
std::uint64_t gather_bits(std::uint64_t x, std::uint64_t mask) {
  std::uint64_t out = 0;
  for (int k = 0; mask != 0; ++k, mask &= mask - 1)
    out |= ((x >> std::countr_zero(mask)) & 1u) << k;
  return out;
}

}  // namespace

binary_data complete_rows(const binary_data& data, std::uint64_t& dropped) {
  const std::size_t m = data.items(), words = data.words_per_item();
  std::vector<std::uint64_t> mask(words, ~std::uint64_t{0});
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t w = 0; w < words; ++w) mask[w] &= data.present(i)[w];
  // Bits past the last respondent are 0 in every present set, so they drop
  // out here.
  std::size_t n = 0;
  for (const std::uint64_t w : mask) n += static_cast<std::size_t>(std::popcount(w));
  dropped = data.respondents() - n;

  binary_data out(n, m);
  for (std::size_t i = 0; i < m; ++i) {
    std::uint64_t* ones = out.ones(i);
    std::uint64_t* present = out.present(i);
    std::size_t at = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const int count = std::popcount(mask[w]);
      const std::uint64_t bits =
          mask[w] == ~std::uint64_t{0} ? data.ones(i)[w] : gather_bits(data.ones(i)[w], mask[w]);
      append_bits(ones, at, bits, count);
      at += static_cast<std::size_t>(count);
    }
    for (std::size_t k = 0; k < n / 64; ++k) present[k] = ~std::uint64_t{0};
    if (n % 64 != 0) present[n / 64] = (std::uint64_t{1} << (n % 64)) - 1;
  }
  return out;
}

}  // namespace tetrachoric::inline v2::detail
