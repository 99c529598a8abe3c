// Timing of the estimator: estimate over a fixed corpus of tables (mean per
// table, and the slowest table on its own), its ratio to release 1.0's
// TETRA over the same corpus, the exact algorithm against the classic one
// on that corpus (the ratio of their means, and the exact algorithm's
// slowest table), one quadrature, the cost against the table's
// size, the series' cost against rho up to 0.95 with thresholds 0
// (about 170 terms there), and the polychoric estimate of r x c tables
// against the exact 2 x 2 estimate.  Every benchmark also counts the calls of
// operator new made while it runs; the estimator must make none.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "estimation/cell_probabilities.h"
#include "estimation/floating_point_check.h"
#include "estimation/polychoric_model.h"
#include "estimation/widened_constants.h"
#include "tetrachoric/classic.hpp"
#include "tetrachoric/estimate.hpp"
#include "tetrachoric/polychoric.hpp"

#ifdef TETRACHORIC_BASELINE
// Release 1.0's TETRA, built from that release's sources (bench/CMakeLists.txt).
namespace tetrachoric_baseline {
void TETRA(const double& a, const double& b, const double& c, const double& d, double& r,
           double& sd_r, double& sd_zero, std::int32_t& method_code, std::int32_t& fault);
}
#endif

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Out of line, so that g++ does not pair the inlined malloc with a sized
// delete and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using table = std::array<double, 4>;

// Hand-picked tables that reach every path, then generated ones: counts up
// to 10, 100 and 1000, a tenth of the cells empty.  None of them meets an
// arithmetic fault.
std::vector<table> make_corpus() {
  std::vector<table> corpus = {
      {30, 20, 10, 40},     {40, 10, 10, 40},     {10, 20, 30, 40},      {0, 10, 10, 20},
      {5, 0, 3, 4},         {1000, 10, 20, 1000}, {50, 5, 5, 40},        {25, 25, 25, 24},
      {5, 100, 50, 0},      {50, 1000, 0, 10000}, {0, 2000, 2000, 5000}, {0, 1500, 2000, 300},
      {2733, 8818, 172, 0}, {20, 20, 20, 20},     {10, 0, 0, 10},        {-1, 2, 3, 4}};
  std::mt19937_64 generator(12345);
  std::uniform_int_distribution<int> empty(0, 9);
  std::uniform_real_distribution<double> cell(0.0, 1.0);
  const double scales[] = {10, 100, 1000};
  for (int i = 0; i < 384; ++i) {
    table t;
    for (double& x : t)
      x = empty(generator) == 0 ? 0.0 : std::floor(scales[i % 3] * cell(generator));
    corpus.push_back(t);
  }
  return corpus;
}

const std::vector<table>& corpus() {
  static const std::vector<table> tables = make_corpus();
  return tables;
}

void run(const table& t) {
  const tetrachoric::result e =
      tetrachoric::estimate({t[0], t[1], t[2], t[3]}, {tetrachoric::algorithm::classic});
  benchmark::DoNotOptimize(e);
}

class allocation_count {
 public:
  explicit allocation_count(benchmark::State& state) : state_(state), start_(allocations.load()) {}
  ~allocation_count() {
    state_.counters["allocs"] = static_cast<double>(allocations.load() - start_);
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

void BM_EstimateCorpus(benchmark::State& state) {
  const std::vector<table>& tables = corpus();
  {
    allocation_count count(state);
    for (auto _ : state)
      for (const table& t : tables) run(t);
  }
  state.counters["tables"] = static_cast<double>(tables.size());
  state.counters["per_table"] = benchmark::Counter(
      static_cast<double>(tables.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EstimateCorpus);

void run_exact(const table& t) {
  const tetrachoric::result e = tetrachoric::estimate({t[0], t[1], t[2], t[3]});
  benchmark::DoNotOptimize(e);
}

// The exact algorithm (the default) against the classic one over the same
// corpus, the two passes alternating: `ratio` is the exact algorithm's mean
// time per table over the classic one's (the target is at most 2.5).
void BM_ExactOverClassic(benchmark::State& state) {
  const std::vector<table>& tables = corpus();
  using clock = std::chrono::steady_clock;
  clock::duration classic{}, exact{};
  {
    allocation_count count(state);
    for (auto _ : state) {
      const auto start = clock::now();
      for (const table& t : tables) run(t);
      const auto middle = clock::now();
      for (const table& t : tables) run_exact(t);
      exact += clock::now() - middle;
      classic += middle - start;
    }
  }
  const double per_table = static_cast<double>(state.iterations() * tables.size());
  state.counters["classic_ns"] = std::chrono::duration<double, std::nano>(classic).count() / per_table;
  state.counters["exact_ns"] = std::chrono::duration<double, std::nano>(exact).count() / per_table;
  state.counters["ratio"] =
      std::chrono::duration<double>(exact).count() / std::chrono::duration<double>(classic).count();
}
BENCHMARK(BM_ExactOverClassic)->MinTime(2.0);

#ifdef TETRACHORIC_BASELINE
void run_release_1_0(const table& t) {
  double r, sd_r, sd_zero;
  std::int32_t method_code, fault;
  tetrachoric_baseline::TETRA(t[0], t[1], t[2], t[3], r, sd_r, sd_zero, method_code, fault);
  benchmark::DoNotOptimize(r);
  benchmark::DoNotOptimize(sd_r);
  benchmark::DoNotOptimize(sd_zero);
  benchmark::DoNotOptimize(method_code);
  benchmark::DoNotOptimize(fault);
}

// estimate against release 1.0's TETRA over the corpus, the two passes
// alternating so that both see the same machine: `ratio` is estimate's
// time over TETRA's (the target is at most 1.05).
void BM_EstimateOverRelease10(benchmark::State& state) {
  const std::vector<table>& tables = corpus();
  using clock = std::chrono::steady_clock;
  clock::duration release_1_0{}, library{};
  {
    allocation_count count(state);
    for (auto _ : state) {
      const auto start = clock::now();
      for (const table& t : tables) run_release_1_0(t);
      const auto middle = clock::now();
      for (const table& t : tables) run(t);
      library += clock::now() - middle;
      release_1_0 += middle - start;
    }
  }
  const double per_table = static_cast<double>(state.iterations() * tables.size());
  state.counters["release_1_0_ns"] =
      std::chrono::duration<double, std::nano>(release_1_0).count() / per_table;
  state.counters["estimate_ns"] =
      std::chrono::duration<double, std::nano>(library).count() / per_table;
  state.counters["ratio"] = std::chrono::duration<double>(library).count() /
                            std::chrono::duration<double>(release_1_0).count();
}
BENCHMARK(BM_EstimateOverRelease10)->MinTime(2.0);
#endif

// The slowest table of the corpus, found by timing each one alone (best of
// several runs), then measured on its own.
std::size_t slowest_table(void (*estimator)(const table&)) {
  const std::vector<table>& tables = corpus();
  std::size_t slowest = 0;
  double slowest_ns = 0.0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    double best = 1e300;
    for (int repeat = 0; repeat < 5; ++repeat) {
      const auto start = std::chrono::steady_clock::now();
      for (int j = 0; j < 20; ++j) estimator(tables[i]);
      const std::chrono::duration<double, std::nano> spent =
          std::chrono::steady_clock::now() - start;
      if (spent.count() / 20 < best) best = spent.count() / 20;
    }
    if (best > slowest_ns) {
      slowest_ns = best;
      slowest = i;
    }
  }
  return slowest;
}

std::string label(const table& t) {
  return std::to_string(t[0]).substr(0, std::to_string(t[0]).find('.')) + ", " +
         std::to_string(t[1]).substr(0, std::to_string(t[1]).find('.')) + ", " +
         std::to_string(t[2]).substr(0, std::to_string(t[2]).find('.')) + ", " +
         std::to_string(t[3]).substr(0, std::to_string(t[3]).find('.'));
}

void BM_EstimateSlowestTable(benchmark::State& state) {
  static const std::size_t index = slowest_table(run);
  const table& t = corpus()[index];
  state.SetLabel(label(t));
  allocation_count count(state);
  for (auto _ : state) run(t);
}
BENCHMARK(BM_EstimateSlowestTable);

// The exact algorithm's slowest table of the corpus (the target is at most
// 20 microseconds).
void BM_ExactSlowestTable(benchmark::State& state) {
  static const std::size_t index = slowest_table(run_exact);
  const table& t = corpus()[index];
  state.SetLabel(label(t));
  allocation_count count(state);
  for (auto _ : state) run_exact(t);
}
BENCHMARK(BM_ExactSlowestTable);

void BM_Quadrature(benchmark::State& state) {
  const double rho = 0.97, x_col = 0.3, x_row = -0.2;
  tetrachoric::detail::clear_arithmetic_flags();
  allocation_count count(state);
  for (auto _ : state) {
    double p;
    benchmark::DoNotOptimize(tetrachoric::detail::quadrature_probability(rho, x_col, x_row, p));
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Quadrature);

// Cost against the table's size: the proportions of 30, 20, 10, 40 with a
// total of 10^k, from 10 to 1e9.  The iteration does not depend on the size,
// so neither should the time.
void BM_EstimateBySize(benchmark::State& state) {
  const double total = std::pow(10.0, static_cast<double>(state.range(0)));
  const table t = {0.3 * total, 0.2 * total, 0.1 * total, 0.4 * total};
  {
    allocation_count count(state);
    for (auto _ : state) run(t);
  }
  state.counters["total"] = total;
}
BENCHMARK(BM_EstimateBySize)->DenseRange(1, 9);

// Cost against the correlation: the series at thresholds 0 needs more terms
// as rho approaches the switch to the quadrature at 0.95.
void BM_SeriesByCorrelation(benchmark::State& state) {
  const double rho = static_cast<double>(state.range(0)) / 100.0;
  const double zero = 0.0, half = 0.5, density = 1.0 / tetrachoric::detail::kFloatTwoPi;
  tetrachoric::detail::clear_arithmetic_flags();
  double terms = 0.0;
  {
    allocation_count count(state);
    for (auto _ : state) {
      tetrachoric::detail::series_result s;
      benchmark::DoNotOptimize(
          tetrachoric::detail::series_probability(rho, zero, zero, half, half, density, s));
      benchmark::DoNotOptimize(s);
      terms = s.k - 1.0;
    }
  }
  state.counters["rho"] = rho;
  state.counters["terms"] = terms;
}
BENCHMARK(BM_SeriesByCorrelation)->Arg(10)->Arg(50)->Arg(80)->Arg(90)->Arg(93)->Arg(95);

// Tables drawn from the model: `count` r x c tables with thresholds spread
// over (-1.5, 1.5), rho from -0.95 to 0.95, totals 100 to 1e6, each cell
// the expected count plus Poisson-sized noise, rounded.  The same draws for
// r = c = 2 give the 2 x 2 tables of the comparison.
std::vector<std::vector<double>> model_tables(int rows, int cols, int count) {
  std::mt19937_64 generator(20261225u + static_cast<unsigned>(rows * 64 + cols));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::vector<double>> tables;
  static tetrachoric::detail::model_table m;
  while (static_cast<int>(tables.size()) < count) {
    tetrachoric::detail::polychoric_grid g;
    g.rows = rows;
    g.cols = cols;
    for (int i = 1; i < rows; ++i) g.a[i] = -1.5 + 3.0 * (i - 0.5 + 0.4 * (uniform(generator) - 0.5)) / (rows - 1);
    for (int j = 1; j < cols; ++j) g.b[j] = -1.5 + 3.0 * (j - 0.5 + 0.4 * (uniform(generator) - 0.5)) / (cols - 1);
    tetrachoric::detail::complete_grid(g);
    const double rho = -0.95 + 1.9 * uniform(generator);
    const double total = std::pow(10.0, 2.0 + 4.0 * uniform(generator));
    tetrachoric::detail::evaluate_model(g, rho, tetrachoric::detail::rho_derivatives::first, m);
    std::vector<double> t(static_cast<std::size_t>(rows * cols));
    for (std::size_t cell = 0; cell < t.size(); ++cell) {
      const double expected = total * m.p[cell];
      t[cell] = std::fmax(0.0, std::round(expected + std::sqrt(expected) * noise(generator)));
    }
    const tetrachoric::polychoric_result e = tetrachoric::polychoric({t.data(), rows, cols});
    if (e.state == tetrachoric::status::ok && e.rows == rows && e.cols == cols &&
        e.how != tetrachoric::method::monotone_path)
      tables.push_back(std::move(t));
  }
  return tables;
}

// The polychoric estimate of r x c tables against the exact 2 x 2
// estimate of tables drawn the same way, the two passes alternating:
// `ratio` is the mean time of an r x c table over a 2 x 2 one, `per_corner`
// that over (r - 1)(c - 1), the number of inner corners at which the
// likelihood needs the bivariate normal (the target is at most 2).
void BM_PolychoricOverTwoByTwo(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  constexpr int kTables = 64;
  static std::vector<std::vector<double>> small;
  if (small.empty()) small = model_tables(2, 2, kTables);
  const std::vector<std::vector<double>> large = model_tables(rows, cols, kTables);
  using clock = std::chrono::steady_clock;
  clock::duration two_by_two{}, polychoric{};
  {
    allocation_count count(state);
    for (auto _ : state) {
      const auto start = clock::now();
      for (const std::vector<double>& t : small)
        benchmark::DoNotOptimize(tetrachoric::estimate({t[0], t[1], t[2], t[3]}));
      const auto middle = clock::now();
      for (const std::vector<double>& t : large)
        benchmark::DoNotOptimize(tetrachoric::polychoric({t.data(), rows, cols}));
      polychoric += clock::now() - middle;
      two_by_two += middle - start;
    }
  }
  const double tables = static_cast<double>(state.iterations() * kTables);
  const double ratio = std::chrono::duration<double>(polychoric).count() /
                       std::chrono::duration<double>(two_by_two).count();
  state.counters["two_by_two_ns"] = std::chrono::duration<double, std::nano>(two_by_two).count() / tables;
  state.counters["polychoric_ns"] = std::chrono::duration<double, std::nano>(polychoric).count() / tables;
  state.counters["ratio"] = ratio;
  state.counters["per_corner"] = ratio / ((rows - 1) * (cols - 1));
}
BENCHMARK(BM_PolychoricOverTwoByTwo)
    ->Args({2, 3})->Args({3, 3})->Args({4, 4})->Args({5, 5})->Args({7, 7})->Args({10, 10})
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
