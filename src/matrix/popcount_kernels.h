// Popcounts of the ANDs of bit sets: the inner loops of pair counting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tetrachoric::inline v2::detail {

// Counts of one pair of items over `words` words (a multiple of 8):
// ones_i & ones_j, ones_i & present_j, present_i & ones_j and
// present_i & present_j, added to `sums`.
struct item_words {
  const std::uint64_t* ones;
  const std::uint64_t* present;
};
using popcount4_kernel = void (*)(item_words i, item_words j, std::size_t words,
                                  std::uint64_t (&sums)[4]);
// Only |ones_i & ones_j|, for two items without missing responses.
using popcount1_kernel = std::uint64_t (*)(const std::uint64_t* x, const std::uint64_t* y,
                                           std::size_t words);

struct popcount_kernels {
  popcount4_kernel four;
  popcount1_kernel one;
  const char* name;  // "avx2", "popcnt" or "generic"
};

// The fastest kernels this CPU runs, chosen once at run time.
const popcount_kernels& best_popcount_kernels() noexcept;
// Every variant this CPU runs, fastest first (for tests and benchmarks).
std::size_t supported_popcount_kernels(const popcount_kernels** out) noexcept;

}  // namespace tetrachoric::inline v2::detail
