// A parallel loop over tasks with progress reports on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric::inline v2::detail {

// The number of threads `threads` asks for: 0 is every core the process
// may use.
unsigned thread_count(unsigned threads) noexcept;

// Every parallel loop runs in a task arena of thread_count(threads)
// threads, which the calling thread joins; on one thread it runs on the
// calling thread alone, without an arena, so that no worker thread is ever
// started for it.

// Runs the calls at once: for the large allocations and fills that would
// otherwise run one after the other.
void parallel_calls(unsigned threads, const std::vector<std::function<void()>>& calls);

// Runs body(begin, end) over subranges that together cover [0, n) once.
void parallel_ranges(std::size_t n, unsigned threads,
                     const std::function<void(std::size_t, std::size_t)>& body);

// Runs task(t) for t in [0, tasks); each returns how many of `total` pairs
// it did.  The calling thread alone calls `progress`, about ten times a
// second and once at the end.  Throws `cancelled` when progress returns
// false (the tasks not yet begun are then abandoned) and passes on an
// exception a task throws.

void parallel_stage(std::size_t tasks, unsigned threads, stage what, std::size_t total,
                    const progress_callback& progress,
                    const std::function<std::size_t(std::size_t)>& task);

}  // namespace tetrachoric::inline v2::detail
