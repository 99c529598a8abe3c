// Benchmarks of the matrix engine on 1,000 items by 100,000 respondents,
// complete and with 10% missing:
//  - the counting kernels (AVX2, POPCNT, generic, and the same kernel
//    written with Highway) and the counting of all pairs on one thread,
//    beside a bare POPCNT loop over the same word pairs, the machine's limit;
//  - counting and estimation of the whole matrix on 1 to 15 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tetrachoric/matrix.hpp>

#include "matrix/factor_items.h"
#include "matrix/popcount_highway.h"
#include "matrix/popcount_kernels.h"

namespace tetrachoric::inline v2 {
namespace {

constexpr std::size_t kRespondents = 100000, kItems = 1000;
constexpr std::size_t kKernelItems = 200;  // the single-thread comparisons

const binary_data& data(bool missing) {
  static const binary_data complete = [] {
    const auto codes = bench::factor_items(kRespondents, kItems, 0.0, 1);
    return pack(codes.data(), row_major<std::uint8_t>(kRespondents, kItems), 9);
  }();
  static const binary_data incomplete = [] {
    const auto codes = bench::factor_items(kRespondents, kItems, 0.1, 2);
    return pack(codes.data(), row_major<std::uint8_t>(kRespondents, kItems), 9);
  }();
  return missing ? incomplete : complete;
}

// The first kKernelItems items alone.
const binary_data& subset(bool missing) {
  auto make = [](bool m) {
    const binary_data& all = data(m);
    binary_data part(all.respondents(), kKernelItems);
    for (std::size_t i = 0; i < kKernelItems; ++i) {
      std::copy_n(all.ones(i), all.words_per_item(), part.ones(i));
      std::copy_n(all.present(i), all.words_per_item(), part.present(i));
    }
    return part;
  };
  static const binary_data complete = make(false), incomplete = make(true);
  return missing ? incomplete : complete;
}

// The limit: for every pair, POPCNT of the ANDed words the counting reads,
// one pair after the other, no blocking, no SIMD.
__attribute__((target("popcnt"))) std::uint64_t bare_loop(const binary_data& d, bool missing) {
  const std::size_t words = d.words_per_item();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < d.items(); ++i)
    for (std::size_t j = i + 1; j < d.items(); ++j) {
      const std::uint64_t *oi = d.ones(i), *oj = d.ones(j);
      if (!missing) {
        for (std::size_t w = 0; w < words; ++w) total += __builtin_popcountll(oi[w] & oj[w]);
        continue;
      }
      const std::uint64_t *pi = d.present(i), *pj = d.present(j);
      for (std::size_t w = 0; w < words; ++w)
        total += __builtin_popcountll(oi[w] & oj[w]) + __builtin_popcountll(oi[w] & pj[w]) +
                 __builtin_popcountll(pi[w] & oj[w]) + __builtin_popcountll(pi[w] & pj[w]);
    }
  return total;
}

void set_words(benchmark::State& state, const binary_data& d, bool missing) {
  const auto pairs = static_cast<std::int64_t>(pair_count(d.items()));
  const auto streams = missing ? 4 : 2;
  state.SetBytesProcessed(state.iterations() * pairs * streams *
                          static_cast<std::int64_t>(d.words_per_item() * 8));
  state.counters["pairs"] = static_cast<double>(pairs);
}

void BM_BarePopcountLoop(benchmark::State& state) {
  const bool missing = state.range(0) != 0;
  const binary_data& d = subset(missing);
  for (auto _ : state) benchmark::DoNotOptimize(bare_loop(d, missing));
  set_words(state, d, missing);
}
BENCHMARK(BM_BarePopcountLoop)->ArgName("missing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CountPairsOneThread(benchmark::State& state) {
  const bool missing = state.range(0) != 0;
  const binary_data& d = subset(missing);
  matrix_options o;
  o.threads = 1;
  for (auto _ : state) benchmark::DoNotOptimize(count_pairs(d, o).cells.data());
  set_words(state, d, missing);
  state.SetLabel(detail::best_popcount_kernels().name);
}
BENCHMARK(BM_CountPairsOneThread)->ArgName("missing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One pair's four counts over all respondents, by each kernel variant.
void BM_Kernel4(benchmark::State& state) {
  const binary_data& d = subset(true);
  const detail::popcount_kernels* all[3];
  const std::size_t n = detail::supported_popcount_kernels(all);
  const auto variant = static_cast<std::size_t>(state.range(0));
  if (variant > n) {
    state.SkipWithError("not supported on this CPU");
    return;
  }
  const std::size_t words = d.words_per_item();
  for (auto _ : state) {
    std::uint64_t sums[4] = {};
    for (std::size_t j = 1; j < 64; ++j) {
      if (variant == n)
        bench::highway_popcount4(d.ones(0), d.present(0), d.ones(j), d.present(j), words, sums);
      else
        all[variant]->four({d.ones(0), d.present(0)}, {d.ones(j), d.present(j)}, words, sums);
    }
    benchmark::DoNotOptimize(sums);
  }
  state.SetBytesProcessed(state.iterations() * 63 * 4 * static_cast<std::int64_t>(words * 8));
  state.SetLabel(variant == n ? std::string("highway ") + bench::highway_target()
                              : all[variant]->name);
}
BENCHMARK(BM_Kernel4)->ArgName("variant")->DenseRange(0, 3);

matrix_options on_threads(benchmark::State& state) {
  matrix_options o;
  o.threads = static_cast<unsigned>(state.range(1));
  return o;
}

void BM_CountPairs(benchmark::State& state) {
  const binary_data& d = data(state.range(0) != 0);
  const matrix_options o = on_threads(state);
  for (auto _ : state) benchmark::DoNotOptimize(count_pairs(d, o).cells.data());
}

void BM_EstimatePairs(benchmark::State& state) {
  const matrix_options o = on_threads(state);
  const pair_counts counts = count_pairs(data(state.range(0) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(estimate_matrix(counts, o).r.data());
}

// The whole matrix in memory: counting and estimation.
void BM_Matrix(benchmark::State& state) {
  const binary_data& d = data(state.range(0) != 0);
  const matrix_options o = on_threads(state);
  for (auto _ : state) benchmark::DoNotOptimize(estimate_matrix(d, o).r.data());
}

// The median of three repetitions: the machine may be shared, and the
// speed-up from 1 to 15 threads is a ratio of two of these.
void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"missing", "threads"});
  for (const int missing : {0, 1})
    for (const int threads : {1, 2, 4, 8, 15}) b->Args({missing, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
  b->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_CountPairs)->Apply(thread_counts);
BENCHMARK(BM_EstimatePairs)->Apply(thread_counts);
BENCHMARK(BM_Matrix)->Apply(thread_counts);

}  // namespace
}  // namespace tetrachoric

BENCHMARK_MAIN();
