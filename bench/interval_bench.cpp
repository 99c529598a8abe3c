// The confidence intervals: a coverage study, then the cost of the profile
// interval against one exact estimate.
//
// The study draws tables of n from the four-cell multinomial of a
// dichotomised bivariate normal (the same distribution as n dichotomised
// pairs, drawn in three binomials), for every cell of the design
//   rho in {0, 0.3, 0.6, 0.9, -0.5}, thresholds (0, 0), (0.5, 0.5),
//   (1.5, 1.5), (0, 1.5), n in {50, 200, 1000, 10000},
// each cell from its own seed, and prints one line per cell: the coverage
// of the 95% profile and Wald intervals, the bias and RMSE of r, the
// rejection rate of the test of independence at 5% (its size where rho is
// 0, its power elsewhere), and the share of tables without an estimate (an
// empty row or column), which are left out of every figure.  `smallest n P`
// is the expected count of the table's least likely cell: below about 1 a
// table is mostly empty there, and the coverage is that of so discrete a
// distribution, not the level.  A profile
// interval that is not found counts as a miss (the `failed` column).
//
//   interval_bench [--replicates=N] [benchmark options]
//
// The benchmark then times estimate() and confidence_interval() over a
// corpus drawn from the same design, the passes alternating: `ratio` is the
// profile interval's mean time over the exact estimate's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tetrachoric/interval.hpp"
#include "estimation/bivariate_normal.h"

namespace {

using tetrachoric::table;

struct design_cell {
  double rho, h, k;
  int n;
};

std::vector<design_cell> design() {
  std::vector<design_cell> cells;
  const double rhos[] = {0.0, 0.3, 0.6, 0.9, -0.5};
  const double thresholds[][2] = {{0.0, 0.0}, {0.5, 0.5}, {1.5, 1.5}, {0.0, 1.5}};
  const int sizes[] = {50, 200, 1000, 10000};
  for (const double rho : rhos)
    for (const auto& t : thresholds)
      for (const int n : sizes) cells.push_back({rho, t[0], t[1], n});
  return cells;
}

// One table of n from the model's cells, by sequential binomials.
table draw(std::mt19937_64& generator, const tetrachoric::detail::model_cells& p, int n) {
  std::binomial_distribution<int> first(n, p.a);
  const int a = first(generator);
  const double rest_b = p.b / (p.b + p.c + p.d);
  std::binomial_distribution<int> second(n - a, std::min(1.0, rest_b));
  const int b = second(generator);
  const double rest_c = p.c / (p.c + p.d);
  std::binomial_distribution<int> third(n - a - b, std::min(1.0, rest_c));
  const int c = third(generator);
  return {double(a), double(b), double(c), double(n - a - b - c)};
}

struct cell_figures {
  int tables = 0, no_estimate = 0, profile_covers = 0, wald_covers = 0, failed = 0, rejects = 0;
  int with_empty_cell = 0;
  double sum_error = 0.0, sum_square = 0.0;
};

cell_figures study(const design_cell& cell, int replicates, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  const tetrachoric::detail::model_cells p =
      tetrachoric::detail::model_cells_at(cell.h, cell.k, cell.rho);
  cell_figures f;
  for (int i = 0; i < replicates; ++i) {
    const table t = draw(generator, p, cell.n);
    ++f.tables;
    const tetrachoric::result e = tetrachoric::estimate(t);
    if (e.state == tetrachoric::status::bad_table) {
      ++f.no_estimate;
      continue;
    }
    if (t.a == 0 || t.b == 0 || t.c == 0 || t.d == 0) ++f.with_empty_cell;
    if (e.state == tetrachoric::status::ok) {
      f.sum_error += e.r - cell.rho;
      f.sum_square += (e.r - cell.rho) * (e.r - cell.rho);
      if (e.p_value < 0.05) ++f.rejects;
      const tetrachoric::interval w = tetrachoric::confidence_interval(e, 0.95);
      if (w.lower <= cell.rho && cell.rho <= w.upper) ++f.wald_covers;
    }
    const tetrachoric::interval_estimate pi = tetrachoric::confidence_interval(t, {}, 0.95);
    if (pi.state != tetrachoric::status::ok)
      ++f.failed;
    else if (pi.lower <= cell.rho && cell.rho <= pi.upper)
      ++f.profile_covers;
  }
  return f;
}

void coverage_study(int replicates) {
  const std::vector<design_cell> cells = design();
  std::vector<cell_figures> figures(cells.size());
  const auto start = std::chrono::steady_clock::now();
  // Three threads at most, each cell from its own seed, so the figures do
  // not depend on the threads.
  const unsigned threads = std::min(3u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < threads; ++w)
    pool.emplace_back([&, w] {
      for (std::size_t i = w; i < cells.size(); i += threads)
        figures[i] = study(cells[i], replicates, 20261225u + 7919u * i);
    });
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("Coverage of 95%% intervals, %d tables per cell (seeded), %.1f s\n\n", replicates,
              seconds);
  std::printf("| rho | h, k | n | smallest n P | empty cell | profile | Wald | bias of r | RMSE of r | reject 5%% | no estimate | failed |\n");
  std::printf("|---:|:---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const design_cell& c = cells[i];
    const cell_figures& f = figures[i];
    const int used = f.tables - f.no_estimate;
    const double share = used > 0 ? 100.0 / used : 0.0;
    const tetrachoric::detail::model_cells p =
        tetrachoric::detail::model_cells_at(c.h, c.k, c.rho);
    const double smallest = c.n * std::min(std::min(p.a, p.b), std::min(p.c, p.d));
    std::printf("| %.1f | %.1f, %.1f | %d | %.3g | %.0f%% | %.1f | %.1f | %+.4f | %.4f | %.1f | %.1f%% | %d |\n",
                c.rho, c.h, c.k, c.n, smallest, f.with_empty_cell * share, f.profile_covers * share, f.wald_covers * share,
                used > 0 ? f.sum_error / used : 0.0,
                used > 0 ? std::sqrt(f.sum_square / used) : 0.0, f.rejects * share,
                100.0 * f.no_estimate / f.tables, f.failed);
  }
  std::printf("\n");
  // Where the profile interval is off its target (93% to 97.5% from n 200,
  // 90% at n 50), its coverage at correlations beside the cell's: in so
  // discrete a distribution it swings with rho, which no interval of
  // these tables can avoid.
  std::printf("Off target: the profile interval's coverage at rho beside the cell's\n\n");
  std::printf("| rho | h, k | n | rho - 0.05 | rho - 0.02 | rho | rho + 0.02 | rho + 0.05 |\n");
  std::printf("|---:|:---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const design_cell& c = cells[i];
    const cell_figures& f = figures[i];
    const int used = f.tables - f.no_estimate;
    const double coverage = used > 0 ? 100.0 * f.profile_covers / used : 0.0;
    const bool off = c.n >= 200 ? coverage < 93.0 || coverage > 97.5 : coverage < 90.0;
    if (!off) continue;
    std::printf("| %.1f | %.1f, %.1f | %d |", c.rho, c.h, c.k, c.n);
    for (const double offset : {-0.05, -0.02, 0.0, 0.02, 0.05}) {
      design_cell beside = c;
      beside.rho = c.rho + offset;
      if (!(std::fabs(beside.rho) < 1.0)) {
        std::printf(" |");
        continue;
      }
      const cell_figures g =
          offset == 0.0 ? f : study(beside, replicates, 20261225u + 7919u * i + 1u);
      const int n_used = g.tables - g.no_estimate;
      std::printf(" %.1f |", n_used > 0 ? 100.0 * g.profile_covers / n_used : 0.0);
    }
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Tables for the timing: 50 from each cell of the design.
std::vector<table> timing_corpus() {
  std::vector<table> corpus;
  std::mt19937_64 generator(4242);
  for (const design_cell& c : design()) {
    const tetrachoric::detail::model_cells p =
        tetrachoric::detail::model_cells_at(c.h, c.k, c.rho);
    for (int i = 0; i < 50; ++i) {
      const table t = draw(generator, p, c.n);
      if (tetrachoric::estimate(t).state == tetrachoric::status::ok) corpus.push_back(t);
    }
  }
  return corpus;
}

// The exact estimate and the profile interval over the corpus, the two
// passes alternating so that both see the same machine.
void BM_ProfileAgainstExact(benchmark::State& state) {
  static const std::vector<table> tables = timing_corpus();
  using clock = std::chrono::steady_clock;
  clock::duration exact{}, profile{};
  for (auto _ : state) {
    auto t0 = clock::now();
    for (const table& t : tables) benchmark::DoNotOptimize(tetrachoric::estimate(t));
    auto t1 = clock::now();
    for (const table& t : tables)
      benchmark::DoNotOptimize(tetrachoric::confidence_interval(t, {}, 0.95));
    auto t2 = clock::now();
    exact += t1 - t0;
    profile += t2 - t1;
  }
  const double per_table = static_cast<double>(state.iterations() * tables.size());
  state.counters["exact_ns"] = std::chrono::duration<double, std::nano>(exact).count() / per_table;
  state.counters["profile_ns"] =
      std::chrono::duration<double, std::nano>(profile).count() / per_table;
  state.counters["ratio"] =
      std::chrono::duration<double>(profile).count() / std::chrono::duration<double>(exact).count();
}
BENCHMARK(BM_ProfileAgainstExact)->Unit(benchmark::kMillisecond);

// The likelihood evaluations per interval over the same corpus, the mean
// and the most.
void BM_ProfileEvaluations(benchmark::State& state) {
  static const std::vector<table> tables = timing_corpus();
  double total = 0, most = 0;
  for (auto _ : state) {
    total = most = 0;
    for (const table& t : tables) {
      const int e = tetrachoric::confidence_interval(t, {}, 0.95).evaluations;
      total += e;
      most = std::max(most, double(e));
    }
  }
  state.counters["mean"] = total / static_cast<double>(tables.size());
  state.counters["most"] = most;
}
BENCHMARK(BM_ProfileEvaluations)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  int replicates = 20000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--replicates=", 13) == 0)
      replicates = std::atoi(argv[i] + 13);
    else
      rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  if (replicates > 0) coverage_study(replicates);
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
