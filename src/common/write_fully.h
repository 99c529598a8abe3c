// Every byte to a descriptor: the one write loop of the console output, of
// the fatal error report and of the classic estimator's default fault ending.
#pragma once

#include <cstddef>

namespace tetrachoric::inline v2 {

// Writes all `count` bytes to `fd`: continues after a short write, after
// EINTR (a signal handled meanwhile, or SA_RESTART absent) and, when the
// descriptor has been left non-blocking by whoever shares it, after EAGAIN
// once poll(2) says there is room.  Any other refusal, or a write that
// makes no progress, is a failure (false).  Async-signal-safe: write(2),
// poll(2) and errno only, so a signal handler may call it.
bool write_fully(int fd, const char* bytes, std::size_t count) noexcept;

}  // namespace tetrachoric
