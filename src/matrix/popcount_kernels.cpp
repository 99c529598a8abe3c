// Popcount of ANDed bit sets, in three variants chosen at run time by the
// compiler's function multi-versioning (target attributes and
// __builtin_cpu_supports): AVX2, the POPCNT instruction, and generic code
// for any x86-64.
//
// The AVX2 variant is the nibble-lookup method of Mula, Kurz and Lemire
// ("Faster population counts using AVX2 instructions", Computer Journal
// 61(1), 2018): each byte's count is two 16-entry table lookups with
// VPSHUFB, summed bytewise for up to 31 iterations (at most 8 * 31 = 248,
// below a byte's 255) and then widened into 64-bit lanes with VPSADBW.
#include "matrix/popcount_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TETRACHORIC_X86 1
#endif

namespace tetrachoric::inline v2::detail {
namespace {

template <class Popcount>
__attribute__((always_inline)) inline void scalar4(item_words i, item_words j, std::size_t words, std::uint64_t (&sums)[4],
                    Popcount popcount) {
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t oi = i.ones[w], pi = i.present[w], oj = j.ones[w], pj = j.present[w];
    s0 += popcount(oi & oj);
    s1 += popcount(oi & pj);
    s2 += popcount(pi & oj);
    s3 += popcount(pi & pj);
  }
  sums[0] += s0;
  sums[1] += s1;
  sums[2] += s2;
  sums[3] += s3;
}

template <class Popcount>
__attribute__((always_inline)) inline std::uint64_t scalar1(const std::uint64_t* x, const std::uint64_t* y, std::size_t words,
                             Popcount popcount) {
  std::uint64_t s = 0;
  for (std::size_t w = 0; w < words; ++w) s += popcount(x[w] & y[w]);
  return s;
}

struct builtin_popcount {
  __attribute__((always_inline)) std::uint64_t operator()(std::uint64_t x) const {
    return static_cast<std::uint64_t>(__builtin_popcountll(x));
  }
};

void generic4(item_words i, item_words j, std::size_t words, std::uint64_t (&sums)[4]) {
  scalar4(i, j, words, sums, builtin_popcount{});
}
std::uint64_t generic1(const std::uint64_t* x, const std::uint64_t* y, std::size_t words) {
  return scalar1(x, y, words, builtin_popcount{});
}

#ifdef TETRACHORIC_X86

// The same loops with the POPCNT instruction: inlined into a function with
// that target, __builtin_popcountll compiles to it.
__attribute__((target("popcnt"))) void popcnt4(item_words i, item_words j, std::size_t words,
                                                std::uint64_t (&sums)[4]) {
  scalar4(i, j, words, sums, builtin_popcount{});
}
__attribute__((target("popcnt"))) std::uint64_t popcnt1(const std::uint64_t* x,
                                                         const std::uint64_t* y,
                                                         std::size_t words) {
  return scalar1(x, y, words, builtin_popcount{});
}

__attribute__((target("avx2"))) inline __m256i byte_counts(__m256i x) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(x, low));
  const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
  return _mm256_add_epi8(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i load(const std::uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline std::uint64_t lanes_sum(__m256i v) {
  return static_cast<std::uint64_t>(_mm256_extract_epi64(v, 0)) +
         static_cast<std::uint64_t>(_mm256_extract_epi64(v, 1)) +
         static_cast<std::uint64_t>(_mm256_extract_epi64(v, 2)) +
         static_cast<std::uint64_t>(_mm256_extract_epi64(v, 3));
}

// 31 vectors of 4 words between widenings keep every byte sum below 256.
constexpr std::size_t kByteSumWords = 31 * 4;

__attribute__((target("avx2"))) void avx2_4(item_words i, item_words j, std::size_t words,
                                             std::uint64_t (&sums)[4]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i t0 = zero, t1 = zero, t2 = zero, t3 = zero;
  std::size_t w = 0;
  while (w < words) {
    const std::size_t end = words - w < kByteSumWords ? words : w + kByteSumWords;
    __m256i b0 = zero, b1 = zero, b2 = zero, b3 = zero;
    for (; w < end; w += 4) {
      const __m256i oi = load(i.ones + w), pi = load(i.present + w);
      const __m256i oj = load(j.ones + w), pj = load(j.present + w);
      b0 = _mm256_add_epi8(b0, byte_counts(_mm256_and_si256(oi, oj)));
      b1 = _mm256_add_epi8(b1, byte_counts(_mm256_and_si256(oi, pj)));
      b2 = _mm256_add_epi8(b2, byte_counts(_mm256_and_si256(pi, oj)));
      b3 = _mm256_add_epi8(b3, byte_counts(_mm256_and_si256(pi, pj)));
    }
    t0 = _mm256_add_epi64(t0, _mm256_sad_epu8(b0, zero));
    t1 = _mm256_add_epi64(t1, _mm256_sad_epu8(b1, zero));
    t2 = _mm256_add_epi64(t2, _mm256_sad_epu8(b2, zero));
    t3 = _mm256_add_epi64(t3, _mm256_sad_epu8(b3, zero));
  }
  sums[0] += lanes_sum(t0);
  sums[1] += lanes_sum(t1);
  sums[2] += lanes_sum(t2);
  sums[3] += lanes_sum(t3);
}

__attribute__((target("avx2"))) std::uint64_t avx2_1(const std::uint64_t* x,
                                                      const std::uint64_t* y, std::size_t words) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  std::size_t w = 0;
  while (w < words) {
    const std::size_t end = words - w < kByteSumWords ? words : w + kByteSumWords;
    // Two byte sums, so that consecutive vectors do not wait on each other.
    __m256i b0 = zero, b1 = zero;
    for (; w < end; w += 8) {
      b0 = _mm256_add_epi8(b0, byte_counts(_mm256_and_si256(load(x + w), load(y + w))));
      b1 = _mm256_add_epi8(b1, byte_counts(_mm256_and_si256(load(x + w + 4), load(y + w + 4))));
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(b0, zero));
    total = _mm256_add_epi64(total, _mm256_sad_epu8(b1, zero));
  }
  return lanes_sum(total);
}

#endif  // TETRACHORIC_X86

constexpr popcount_kernels kGeneric{generic4, generic1, "generic"};
#ifdef TETRACHORIC_X86
constexpr popcount_kernels kPopcnt{popcnt4, popcnt1, "popcnt"};
constexpr popcount_kernels kAvx2{avx2_4, avx2_1, "avx2"};
#endif

}  // namespace

std::size_t supported_popcount_kernels(const popcount_kernels** out) noexcept {
  std::size_t count = 0;
#ifdef TETRACHORIC_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) out[count++] = &kAvx2;
  if (__builtin_cpu_supports("popcnt")) out[count++] = &kPopcnt;
#endif
  out[count++] = &kGeneric;
  return count;
}

const popcount_kernels& best_popcount_kernels() noexcept {
  static const popcount_kernels* const best = [] {
    const popcount_kernels* all[3];
    supported_popcount_kernels(all);
    return all[0];
  }();
  return *best;
}

}  // namespace tetrachoric::inline v2::detail
