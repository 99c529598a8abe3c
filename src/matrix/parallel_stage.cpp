// Parallel stages on oneTBB: a task arena of the requested size, which the
// calling thread joins, and a cancellable task group context.
#include "matrix/parallel_stage.h"

#include <atomic>
#include <chrono>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <thread>

namespace tetrachoric::inline v2::detail {

unsigned thread_count(unsigned threads) noexcept {
  if (threads != 0) return threads;
  const int cores = tbb::info::default_concurrency();
  return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

void parallel_calls(unsigned threads, const std::vector<std::function<void()>>& calls) {
  if (thread_count(threads) == 1) {
    for (const auto& call : calls) call();
    return;
  }
  tbb::task_arena arena(static_cast<int>(thread_count(threads)));
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, calls.size(), [&](std::size_t k) { calls[k](); });
  });
}

void parallel_ranges(std::size_t n, unsigned threads,
                     const std::function<void(std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  if (thread_count(threads) == 1 || n == 1) {
    body(0, n);
    return;
  }
  tbb::task_arena arena(static_cast<int>(thread_count(threads)));
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
  });
}

void parallel_stage(std::size_t tasks, unsigned threads, stage what, std::size_t total,
                    const progress_callback& progress,
                    const std::function<std::size_t(std::size_t)>& task) {
  using clock = std::chrono::steady_clock;
  constexpr auto kInterval = std::chrono::milliseconds(100);
  std::atomic<std::size_t> done{0};
  const std::thread::id caller = std::this_thread::get_id();
  auto next_report = clock::now() + kInterval;
  bool stop = false;  // written and read by the calling thread only
  // After a task on the calling thread: a report when one is due.
  auto report = [&](std::size_t so_far) {
    if (!progress || stop || clock::now() < next_report) return;
    next_report = clock::now() + kInterval;
    stop = !progress(tetrachoric::progress{what, so_far, total});
  };

  if (thread_count(threads) == 1 || tasks <= 1) {
    // On the calling thread alone: no arena to enter and no worker to wake,
    // which for a small matrix would cost more than the work.
    for (std::size_t t = 0; t < tasks && !stop; ++t) report(done += task(t));
  } else {
    tbb::task_group_context context;
    tbb::task_arena arena(static_cast<int>(thread_count(threads)));
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, tasks, 1),
          [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t t = range.begin(); t != range.end(); ++t) {
              const std::size_t pairs = task(t);
              const std::size_t so_far = done.fetch_add(pairs, std::memory_order_relaxed) + pairs;
              if (std::this_thread::get_id() != caller) continue;
              report(so_far);
              if (stop) context.cancel_group_execution();
            }
          },
          tbb::simple_partitioner(), context);
    });
    stop = stop || context.is_group_execution_cancelled();
  }
  if (stop) throw cancelled();
  if (progress && !progress(tetrachoric::progress{what, total, total})) throw cancelled();
}

}  // namespace tetrachoric::inline v2::detail
