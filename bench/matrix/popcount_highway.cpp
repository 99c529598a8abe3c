// Highway version of the four-count kernel: bytewise PopulationCount (the
// nibble lookup on x86), byte sums widened with SumsOf8, as in the
// library's AVX2 kernel.  Compiled once per target by foreach_target.h.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again by this name for each target, so the name must match
// the file's and be found on the include path.
#define HWY_TARGET_INCLUDE "popcount_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/targets.h>

#include "popcount_highway.h"

HWY_BEFORE_NAMESPACE();
namespace tetrachoric::inline v2::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Adds to sums without clearing them, so the caller sets the starting values. The order is oi&oj,
// oi&pj, pi&oj, pi&pj. The vector branch loads whole vectors only, so words should be a multiple
// of the lane count: a partial last vector would read and count words past the end.
void Popcount4(const std::uint64_t* oi, const std::uint64_t* pi, const std::uint64_t* oj,
               const std::uint64_t* pj, std::size_t words, std::uint64_t* sums) {
#if HWY_TARGET == HWY_SCALAR
  // The scalar target has a single lane of any type, so a 64-bit word cannot be viewed as eight
  // byte lanes there.
  for (std::size_t w = 0; w < words; ++w) {
    sums[0] += static_cast<std::uint64_t>(__builtin_popcountll(oi[w] & oj[w]));
    sums[1] += static_cast<std::uint64_t>(__builtin_popcountll(oi[w] & pj[w]));
    sums[2] += static_cast<std::uint64_t>(__builtin_popcountll(pi[w] & oj[w]));
    sums[3] += static_cast<std::uint64_t>(__builtin_popcountll(pi[w] & pj[w]));
  }
#else
  const hn::ScalableTag<std::uint64_t> d64;
  const hn::Repartition<std::uint8_t, decltype(d64)> d8;
  const std::size_t lanes = hn::Lanes(d64);
  auto t0 = hn::Zero(d64), t1 = hn::Zero(d64), t2 = hn::Zero(d64), t3 = hn::Zero(d64);
  std::size_t w = 0;
  while (w < words) {
    // A byte gains at most 8 per vector, so 31 vectors reach 248 and still fit; a 32nd could make
    // 256 and wrap to 0. With 4 lanes a block is 124 words.
    const std::size_t end = words - w < 31 * lanes ? words : w + 31 * lanes;
    auto b0 = hn::Zero(d8), b1 = hn::Zero(d8), b2 = hn::Zero(d8), b3 = hn::Zero(d8);
    for (; w < end; w += lanes) {
      const auto xi = hn::LoadU(d64, oi + w), yi = hn::LoadU(d64, pi + w);
      const auto xj = hn::LoadU(d64, oj + w), yj = hn::LoadU(d64, pj + w);
      b0 = hn::Add(b0, hn::PopulationCount(hn::BitCast(d8, hn::And(xi, xj))));
      b1 = hn::Add(b1, hn::PopulationCount(hn::BitCast(d8, hn::And(xi, yj))));
      b2 = hn::Add(b2, hn::PopulationCount(hn::BitCast(d8, hn::And(yi, xj))));
      b3 = hn::Add(b3, hn::PopulationCount(hn::BitCast(d8, hn::And(yi, yj))));
    }
    // Widening to 64-bit lanes empties the byte counters before the next block.
    t0 = hn::Add(t0, hn::SumsOf8(b0));
    t1 = hn::Add(t1, hn::SumsOf8(b1));
    t2 = hn::Add(t2, hn::SumsOf8(b2));
    t3 = hn::Add(t3, hn::SumsOf8(b3));
  }
  sums[0] += hn::GetLane(hn::SumOfLanes(d64, t0));
  sums[1] += hn::GetLane(hn::SumOfLanes(d64, t1));
  sums[2] += hn::GetLane(hn::SumOfLanes(d64, t2));
  sums[3] += hn::GetLane(hn::SumOfLanes(d64, t3));
#endif
}

}  // namespace tetrachoric::inline v2::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tetrachoric::inline v2::bench {
HWY_EXPORT(Popcount4);

void highway_popcount4(const std::uint64_t* ones_i, const std::uint64_t* present_i,
                       const std::uint64_t* ones_j, const std::uint64_t* present_j,
                       std::size_t words, std::uint64_t (&sums)[4]) {
  // Picks, at run time, the best compiled target that this CPU supports.
  HWY_DYNAMIC_DISPATCH(Popcount4)(ones_i, present_i, ones_j, present_j, words, sums);
}

const char* highway_target() { return hwy::TargetName(hwy::SupportedAndGeneratedTargets()[0]); }
}  // namespace tetrachoric::inline v2::bench
#endif
