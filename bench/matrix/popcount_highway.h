// The four-count popcount kernel written with Highway and its dynamic
// dispatch, kept beside the library's kernels to measure the choice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tetrachoric::inline v2::bench {

void highway_popcount4(const std::uint64_t* ones_i, const std::uint64_t* present_i,
                       const std::uint64_t* ones_j, const std::uint64_t* present_j,
                       std::size_t words, std::uint64_t (&sums)[4]);
const char* highway_target();

}  // namespace tetrachoric::inline v2::bench
