// Threads and cancellation: a thread count of 1 keeps every stage on the
// calling thread, and a refusal stops a stage at once, on one thread or
// many.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <tetrachoric/matrix.hpp>
#include <thread>
#include <vector>

#include "matrix/parallel_stage.h"

namespace tetrachoric::inline v2 {
namespace {

// The process's thread count, as the kernel reports it.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The most threads the process had while `work` ran, polled every 0.2 ms
// from a thread of its own (counted too), and the count right after it
// returned: worker threads, once started, stay in their pool, so this sees
// one that the polling missed.
template <typename Work>
std::pair<int, int> threads_during(Work&& work) {
  std::atomic<bool> done{false};
  std::atomic<int> most{process_threads()};
  std::thread poll([&] {
    while (!done) {
      const int now = process_threads();
      if (now > most) most = now;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  work();
  const int after = process_threads();
  done = true;
  poll.join();
  return {most.load(), after};
}

std::vector<std::int8_t> random_codes(std::size_t respondents, std::size_t items) {
  std::mt19937_64 random(11);
  std::vector<std::int8_t> codes(respondents * items);
  for (auto& c : codes) c = static_cast<std::int8_t>(static_cast<int>(random() % 3) - 1);
  return codes;  // 0, 1 and -1 (missing)
}

// Each test runs in a process of its own under ctest, so that no earlier
// test has started the worker threads this one looks for.
TEST(Threads, OneThreadNeverAddsAThreadToTheProcess) {
  const std::size_t respondents = 200000, items = 50;
  const auto codes = random_codes(respondents, items);
  matrix_options one;
  one.threads = 1;
  one.smooth = true;
  const int before = process_threads();
  if (before != 1)
    GTEST_SKIP() << "an earlier test in this process has started worker threads: run it alone, "
                    "as ctest does";
  const auto [most, after] = threads_during([&] {
    const binary_data data = pack(codes.data(), row_major<std::int8_t>(respondents, items), -1, 1);
    estimate_matrix(data, one);
  });
  EXPECT_EQ(most, before + 1);  // the poller's thread alone
  EXPECT_EQ(after, before + 1);

  // Two threads start a worker: the count does see one.
  const auto [most_two, after_two] = threads_during(
      [&] { pack(codes.data(), row_major<std::int8_t>(respondents, items), -1, 2); });
  EXPECT_GT(std::max(most_two, after_two), before + 1);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(Threads, CountingOnOneThreadTakesNoMoreCpuThanWallTime) {
  const std::size_t respondents = 2000, items = 1500;
  const auto codes = random_codes(respondents, items);
  const binary_data data = pack(codes.data(), row_major<std::int8_t>(respondents, items));
  matrix_options one;
  one.threads = 1;
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const pair_counts counts = count_pairs(data, one);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT((cpu_seconds() - cpu) / wall, 1.5) << wall << " s of wall time";
  EXPECT_EQ(counts.cells.size(), pair_count(items));
}

// A stage of tasks that sleep 10 ms each, 2 s in all on `threads` threads
// uncancelled; the progress callback refuses at its first report (after
// about 0.1 s).  The stage must end within a quarter of the 2 s.
TEST(Threads, ARefusalStopsAStageAtOnceOnOneThreadAndOnMany) {
  for (const unsigned threads : {1u, 4u}) {
    const std::size_t tasks = 200 * threads;
    std::atomic<std::size_t> run{0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(detail::parallel_stage(
                     tasks, threads, stage::estimating, tasks,
                     [](const progress& p) { return p.done == p.total; },
                     [&](std::size_t) {
                       ++run;
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                       return std::size_t{1};
                     }),
                 cancelled)
        << threads << " threads";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.5) << threads << " threads, " << run << " of " << tasks << " tasks run";
  }
}

}  // namespace
}  // namespace tetrachoric
