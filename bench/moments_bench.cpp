// Benchmarks of moments(): the full Gamma of 60 and 100 binary items by
// 10,000 respondents, and its diagonal alone for 1,000 items by 100,000,
// on every core (the limits: 2 s and 500 MB for 100 items, 10 s for the
// diagonal; bench/peers/moments_vs_lavaan.sh times lavaan on the same
// 60 items).  How the cost grows: binary items by items and by
// respondents, and ordinal items of five categories (the tiled
// cross-product), on every core and on one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <tetrachoric/moments.hpp>
#include <tetrachoric/ordinal.hpp>

#include "matrix/factor_items.h"

namespace tetrachoric::inline v2 {
namespace {

binary_data items(std::size_t respondents, std::size_t count) {
  const auto codes = bench::factor_items(respondents, count, 0.0, 3);
  return pack(codes.data(), row_major<std::uint8_t>(respondents, count), 9);
}

// Items of five categories of a one-factor model (loadings 0.4 to 0.8,
// cuts spread around each item's own centre), complete.
ordinal_data ordinal_items(std::size_t respondents, std::size_t count) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> z;
  std::vector<std::int8_t> codes(respondents * count);
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(count);
      const double loading = 0.4 + 0.4 * std::fmod(5.0 * t, 1.0), centre = -0.8 + 1.6 * t;
      const double x = loading * theta + std::sqrt(1 - loading * loading) * z(random) - centre;
      codes[r * count + i] = static_cast<std::int8_t>((x > -1.2) + (x > -0.4) + (x > 0.4) + (x > 1.2));
    }
  }
  return pack_ordinal(codes.data(), row_major<std::int8_t>(respondents, count),
                      std::vector<int>(count, 5));
}

// Arguments: items, respondents, threads (0: every core).
void BM_MomentsFull(benchmark::State& state) {
  const binary_data data =
      items(static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(0)));
  moments_options o;
  o.threads = static_cast<unsigned>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(moments(data, o).gamma.data());
  state.counters["statistics"] = static_cast<double>(moments(data).statistics());
}
BENCHMARK(BM_MomentsFull)
    ->ArgNames({"items", "n", "threads"})
    ->Args({60, 10000, 0})
    ->Args({100, 10000, 0})
    ->Args({20, 10000, 0})
    ->Args({200, 10000, 0})
    ->Args({100, 1000, 0})
    ->Args({100, 100000, 0})
    ->Args({100, 10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MomentsOrdinal(benchmark::State& state) {
  const ordinal_data data =
      ordinal_items(static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(0)));
  moments_options o;
  o.threads = static_cast<unsigned>(state.range(2));
  o.diagonal_only = state.range(3) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(moments(data, o).gamma.data());
  state.counters["statistics"] = static_cast<double>(moments(data, o).statistics());
}
BENCHMARK(BM_MomentsOrdinal)
    ->ArgNames({"items", "n", "threads", "diagonal"})
    ->Args({20, 10000, 0, 0})
    ->Args({60, 10000, 0, 0})
    ->Args({100, 10000, 0, 0})
    ->Args({60, 1000, 0, 0})
    ->Args({60, 100000, 0, 0})
    ->Args({60, 10000, 1, 0})
    ->Args({100, 10000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
