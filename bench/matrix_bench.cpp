// Benchmarks of the matrix engine on 1,000 items by 100,000 respondents,
// complete and with 10% missing:
//  - the counting kernels (AVX2, POPCNT, generic, and the same kernel
//    written with Highway) and the counting of all pairs on one thread,
//    beside a bare POPCNT loop over the same word pairs, the machine's limit;
//  - counting and estimation of the whole matrix on 1 to 15 threads;
//  - ordinal data: 100 five-category items by 2,000 respondents (the
//    comparison with psych's polychoric, bench/peers/polychoric_vs_psych.sh)
//    and 1,000 by 100,000, on one thread and on every core;
//  - the optional per-pair values (fit, profile interval) of binary data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>

#include "matrix/factor_items.h"
#include "matrix/ordinal_items.h"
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

// Binary data with the optional per-pair values: 0 none, 1 the fit, 2 the
// profile interval at 95%, on every core.
void BM_MatrixOptionalValues(benchmark::State& state) {
  const binary_data& d = subset(state.range(0) != 0);
  const pair_counts counts = count_pairs(d);
  matrix_options o;
  o.fit = state.range(1) == 1;
  if (state.range(1) == 2) o.interval_level = 0.95;
  for (auto _ : state) benchmark::DoNotOptimize(estimate_matrix(counts, o).r.data());
}
BENCHMARK(BM_MatrixOptionalValues)
    ->ArgNames({"missing", "values"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Five-category items, with global thresholds as psych's polychoric has
// them: packing, counting and estimation from codes in memory.
const std::vector<std::int8_t>& ordinal_codes(std::size_t respondents, std::size_t items) {
  static const std::vector<std::int8_t> small = bench::ordinal_items(2000, 100, 5, 0.0, 3);
  static const std::vector<std::int8_t> large = bench::ordinal_items(100000, 1000, 5, 0.0, 4);
  return respondents == 2000 && items == 100 ? small : large;
}

void BM_OrdinalMatrix(benchmark::State& state) {
  const std::size_t respondents = static_cast<std::size_t>(state.range(0));
  const std::size_t items = static_cast<std::size_t>(state.range(1));
  const std::vector<std::int8_t>& codes = ordinal_codes(respondents, items);
  matrix_options o;
  o.threads = static_cast<unsigned>(state.range(2));
  o.thresholds = thresholds::global;
  for (auto _ : state) {
    const ordinal_data d = pack_ordinal(codes.data(), row_major<std::int8_t>(respondents, items),
                                        std::vector<int>(items, 5), o.threads);
    benchmark::DoNotOptimize(estimate_matrix(d, o).r.data());
  }
}
BENCHMARK(BM_OrdinalMatrix)
    ->ArgNames({"respondents", "items", "threads"})
    ->Args({2000, 100, 1})
    ->Args({2000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OrdinalMatrix)
    ->ArgNames({"respondents", "items", "threads"})
    ->Args({100000, 1000, 2})
    ->Args({100000, 1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The 100 five-category items with the optional per-pair values on every
// core: 0 none, 1 the fit, 2 the profile interval at 95%.
void BM_OrdinalMatrixOptionalValues(benchmark::State& state) {
  const std::vector<std::int8_t>& codes = ordinal_codes(2000, 100);
  const ordinal_counts counts = count_pairs(
      pack_ordinal(codes.data(), row_major<std::int8_t>(2000, 100), std::vector<int>(100, 5)));
  matrix_options o;
  o.thresholds = thresholds::global;
  o.fit = state.range(0) == 1;
  if (state.range(0) == 2) o.interval_level = 0.95;
  for (auto _ : state) benchmark::DoNotOptimize(estimate_matrix(counts, o).r.data());
}
BENCHMARK(BM_OrdinalMatrixOptionalValues)
    ->ArgName("values")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Counting alone of the 1,000 five-category items on every core.
void BM_OrdinalCountPairs(benchmark::State& state) {
  const std::vector<std::int8_t>& codes = ordinal_codes(100000, 1000);
  const ordinal_data d =
      pack_ordinal(codes.data(), row_major<std::int8_t>(100000, 1000), std::vector<int>(1000, 5));
  matrix_options o;
  o.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_pairs(d, o).cells.data());
}
BENCHMARK(BM_OrdinalCountPairs)->ArgName("threads")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace tetrachoric

BENCHMARK_MAIN();
