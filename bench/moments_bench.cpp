// Benchmarks of moments(): the full Gamma of 60 and 100 binary items by
// 10,000 respondents, and its diagonal alone for 1,000 items by 100,000,
// on every core (the limits: 2 s and 500 MB for 100 items, 10 s for the
// diagonal; bench/peers/moments_vs_lavaan.sh times lavaan on the same
// 60 items).
#include <benchmark/benchmark.h>

#include <tetrachoric/moments.hpp>

#include "matrix/factor_items.h"

namespace tetrachoric::inline v2 {
namespace {

binary_data items(std::size_t respondents, std::size_t count) {
  const auto codes = bench::factor_items(respondents, count, 0.0, 3);
  return pack(codes.data(), row_major<std::uint8_t>(respondents, count), 9);
}

void BM_MomentsFull(benchmark::State& state) {
  const binary_data data = items(10000, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(moments(data).gamma.data());
  state.counters["statistics"] = static_cast<double>(moments(data).statistics());
}
BENCHMARK(BM_MomentsFull)->Arg(60)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MomentsDiagonal(benchmark::State& state) {
  const binary_data data = items(100000, 1000);
  moments_options o;
  o.diagonal_only = true;
  for (auto _ : state) benchmark::DoNotOptimize(moments(data, o).gamma.data());
}
BENCHMARK(BM_MomentsDiagonal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tetrachoric

BENCHMARK_MAIN();
