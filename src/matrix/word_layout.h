// How many 64-bit words an item's bit set takes.
#pragma once

#include <cstddef>

namespace tetrachoric::inline v2::detail {

// Rounded up to whole groups of 8 words (64 bytes, two AVX2 vectors), so
// that the popcount kernels need no tail; the extra bits stay 0.
constexpr std::size_t kWordGroup = 8;
constexpr std::size_t padded_words(std::size_t respondents) {
  return (respondents + 64 * kWordGroup - 1) / (64 * kWordGroup) * kWordGroup;
}

}  // namespace tetrachoric::inline v2::detail
