// A parallel loop over tasks with progress reports on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>
#include <tetrachoric/matrix.hpp>

namespace tetrachoric {

// The number of threads `threads` asks for: 0 is every core the process
// may use.
unsigned thread_count(unsigned threads) noexcept;

// Runs task(t) for t in [0, tasks) on thread_count(threads) threads; each
// returns how many of `total` pairs it did.  The calling thread takes part,
// and it alone calls `progress`, about ten times a second and once at the
// end.  Throws `cancelled` when progress returns false (the other tasks are
// then abandoned) and passes on an exception a task throws.
// Runs the calls at once on thread_count(threads) threads: for the large
// allocations and fills that would otherwise run one after the other.
void parallel_calls(unsigned threads, const std::vector<std::function<void()>>& calls);

void parallel_stage(std::size_t tasks, unsigned threads, stage what, std::size_t total,
                    const progress_callback& progress,
                    const std::function<std::size_t(std::size_t)>& task);

}  // namespace tetrachoric
