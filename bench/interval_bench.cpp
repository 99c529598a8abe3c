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
//
// The second study does the same for r x c tables of two items with 3 or 5
// categories each (thresholds below), rho in {0, 0.5, 0.9}, n in {50, 200,
// 1000}: the coverage of the profile interval with the thresholds fitted
// again at every rho (the library's), of the one with them held at their
// two-step values, and of the Wald interval, the bias and RMSE of the
// two-step estimate and the rejection rate of its test of independence.
// Its timing compares the profile interval of an r x c table with one
// polychoric estimate of it.
//
//   interval_bench [--replicates=N] [--polychoric-replicates=N] [benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "estimation/polychoric_interval.h"
#include "estimation/polychoric_model.h"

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

// The r x c study.

struct polychoric_cell {
  double rho;
  int categories;
  int n;
};

// Each item's thresholds: three categories of about 30%, 45% and 25%; five
// of about 10%, 25%, 30%, 25%, 10%, so that the outer cells of a strong
// correlation hold less than one count in tables of 50.
const std::vector<double>& item_thresholds(int categories) {
  static const std::vector<double> three = {-0.5, 0.7}, five = {-1.3, -0.4, 0.4, 1.3};
  return categories == 3 ? three : five;
}

std::vector<polychoric_cell> polychoric_design() {
  std::vector<polychoric_cell> cells;
  for (const int categories : {3, 5})
    for (const double rho : {0.0, 0.5, 0.9})
      for (const int n : {50, 200, 1000}) cells.push_back({rho, categories, n});
  return cells;
}

// The model's cell probabilities, row by row.
std::vector<double> polychoric_cells(const polychoric_cell& c) {
  tetrachoric::detail::polychoric_grid g;
  g.rows = g.cols = c.categories;
  const std::vector<double>& t = item_thresholds(c.categories);
  for (int i = 1; i < c.categories; ++i) g.a[i] = g.b[i] = t[i - 1];
  tetrachoric::detail::complete_grid(g);
  tetrachoric::detail::model_table m;
  tetrachoric::detail::evaluate_model(g, c.rho, tetrachoric::detail::rho_derivatives::first, m);
  return std::vector<double>(m.p, m.p + c.categories * c.categories);
}

// One table of n from the cells' multinomial, by sequential binomials.
std::vector<double> draw_table(std::mt19937_64& generator, const std::vector<double>& p, int n) {
  std::vector<double> counts(p.size(), 0.0);
  double rest = 1.0;
  int left = n;
  for (std::size_t cell = 0; cell + 1 < p.size() && left > 0; ++cell) {
    std::binomial_distribution<int> b(left, std::min(1.0, std::max(0.0, p[cell] / rest)));
    const int x = b(generator);
    counts[cell] = x;
    left -= x;
    rest -= p[cell];
  }
  counts.back() += left;
  return counts;
}

struct polychoric_figures {
  int tables = 0, no_estimate = 0, with_empty_cell = 0, rejects = 0;
  int refitted_covers = 0, two_step_covers = 0, wald_covers = 0;
  int refitted_failed = 0, two_step_failed = 0;
  double sum_error = 0.0, sum_square = 0.0;
};

bool covers(const tetrachoric::interval_estimate& i, double rho) {
  return i.state == tetrachoric::status::ok && i.lower <= rho && rho <= i.upper;
}

polychoric_figures polychoric_study(const polychoric_cell& c, int replicates, std::uint64_t seed) {
  using tetrachoric::detail::profile_thresholds;
  std::mt19937_64 generator(seed);
  const std::vector<double> p = polychoric_cells(c);
  polychoric_figures f;
  for (int i = 0; i < replicates; ++i) {
    const std::vector<double> counts = draw_table(generator, p, c.n);
    const tetrachoric::ordinal_table t{counts.data(), c.categories, c.categories};
    ++f.tables;
    const tetrachoric::polychoric_result e = tetrachoric::polychoric(t);
    if (e.state == tetrachoric::status::bad_table) {
      ++f.no_estimate;
      continue;
    }
    for (const double x : counts)
      if (x == 0.0) {
        ++f.with_empty_cell;
        break;
      }
    if (e.state == tetrachoric::status::ok) {
      f.sum_error += e.r - c.rho;
      f.sum_square += (e.r - c.rho) * (e.r - c.rho);
      if (e.p_value < 0.05) ++f.rejects;
    }
    const tetrachoric::interval_estimate w =
        tetrachoric::confidence_interval(t, {}, 0.95, tetrachoric::interval_method::wald);
    if (covers(w, c.rho)) ++f.wald_covers;
    const tetrachoric::interval_estimate refitted = tetrachoric::confidence_interval(t, {}, 0.95);
    if (refitted.state != tetrachoric::status::ok) ++f.refitted_failed;
    if (covers(refitted, c.rho)) ++f.refitted_covers;
    const tetrachoric::interval_estimate two_step =
        tetrachoric::detail::polychoric_profile(t, {}, 0.95, profile_thresholds::two_step);
    if (two_step.state != tetrachoric::status::ok) ++f.two_step_failed;
    if (covers(two_step, c.rho)) ++f.two_step_covers;
  }
  return f;
}

void polychoric_coverage_study(int replicates) {
  const std::vector<polychoric_cell> cells = polychoric_design();
  std::vector<polychoric_figures> figures(cells.size());
  const auto start = std::chrono::steady_clock::now();
  const unsigned threads = std::min(3u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < threads; ++w)
    pool.emplace_back([&, w] {
      for (std::size_t i = w; i < cells.size(); i += threads)
        figures[i] = polychoric_study(cells[i], replicates, 20261226u + 7919u * i);
    });
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("Coverage of 95%% intervals of r x c tables, %d tables per cell (seeded), %.1f s\n\n",
              replicates, seconds);
  std::printf("| categories | rho | n | smallest n P | empty cell | profile | two-step profile | Wald | bias of r | RMSE of r | reject 5%% | no estimate | failed |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const polychoric_cell& c = cells[i];
    const polychoric_figures& f = figures[i];
    const int used = f.tables - f.no_estimate;
    const double share = used > 0 ? 100.0 / used : 0.0;
    const std::vector<double> p = polychoric_cells(c);
    const double smallest = c.n * *std::min_element(p.begin(), p.end());
    std::printf("| %d x %d | %.1f | %d | %.3g | %.0f%% | %.1f | %.1f | %.1f | %+.4f | %.4f | %.1f | %.1f%% | %d, %d |\n",
                c.categories, c.categories, c.rho, c.n, smallest, f.with_empty_cell * share,
                f.refitted_covers * share, f.two_step_covers * share, f.wald_covers * share,
                used > 0 ? f.sum_error / used : 0.0, used > 0 ? std::sqrt(f.sum_square / used) : 0.0,
                f.rejects * share, 100.0 * f.no_estimate / f.tables, f.refitted_failed,
                f.two_step_failed);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Tables for the timing: 20 from each cell of the r x c design.
std::vector<std::vector<double>> polychoric_corpus(int categories) {
  std::vector<std::vector<double>> corpus;
  std::mt19937_64 generator(4343);
  for (const polychoric_cell& c : polychoric_design()) {
    if (c.categories != categories) continue;
    const std::vector<double> p = polychoric_cells(c);
    for (int i = 0; i < 20; ++i) {
      std::vector<double> counts = draw_table(generator, p, c.n);
      const tetrachoric::ordinal_table t{counts.data(), c.categories, c.categories};
      if (tetrachoric::polychoric(t).state == tetrachoric::status::ok) corpus.push_back(std::move(counts));
    }
  }
  return corpus;
}

// One polychoric estimate, the profile interval (thresholds fitted again)
// and the two-step profile over the corpus of 3 x 3 or 5 x 5 tables, the
// passes alternating: `ratio` is the profile interval's time over the
// estimate's.
void BM_PolychoricProfileAgainstEstimate(benchmark::State& state) {
  using tetrachoric::detail::profile_thresholds;
  const int categories = static_cast<int>(state.range(0));
  const std::vector<std::vector<double>> tables = polychoric_corpus(categories);
  using clock = std::chrono::steady_clock;
  clock::duration estimate{}, profile{}, two_step{};
  double evaluations = 0.0;
  for (auto _ : state) {
    evaluations = 0.0;
    auto t0 = clock::now();
    for (const auto& c : tables)
      benchmark::DoNotOptimize(tetrachoric::polychoric({c.data(), categories, categories}));
    auto t1 = clock::now();
    for (const auto& c : tables) {
      const tetrachoric::interval_estimate i =
          tetrachoric::confidence_interval({c.data(), categories, categories}, {}, 0.95);
      evaluations += i.evaluations;
      benchmark::DoNotOptimize(i);
    }
    auto t2 = clock::now();
    for (const auto& c : tables)
      benchmark::DoNotOptimize(tetrachoric::detail::polychoric_profile(
          {c.data(), categories, categories}, {}, 0.95, profile_thresholds::two_step));
    auto t3 = clock::now();
    estimate += t1 - t0;
    profile += t2 - t1;
    two_step += t3 - t2;
  }
  const double per_table = static_cast<double>(state.iterations() * tables.size());
  const auto ns = [&](clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / per_table;
  };
  state.counters["estimate_ns"] = ns(estimate);
  state.counters["profile_ns"] = ns(profile);
  state.counters["two_step_ns"] = ns(two_step);
  state.counters["ratio"] = ns(profile) / ns(estimate);
  state.counters["two_step_ratio"] = ns(two_step) / ns(estimate);
  state.counters["evaluations"] = evaluations / static_cast<double>(tables.size());
}
BENCHMARK(BM_PolychoricProfileAgainstEstimate)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int replicates = 20000, polychoric_replicates = 5000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--replicates=", 13) == 0)
      replicates = std::atoi(argv[i] + 13);
    else if (std::strncmp(argv[i], "--polychoric-replicates=", 24) == 0)
      polychoric_replicates = std::atoi(argv[i] + 24);
    else
      rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  if (replicates > 0) coverage_study(replicates);
  if (polychoric_replicates > 0) polychoric_coverage_study(polychoric_replicates);
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
