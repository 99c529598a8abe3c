/*
 * Loops over write(2), advancing past the accepted bytes, until none remain or an error is final.
 */
#include "common/write_fully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tetrachoric::inline v2 {

bool write_fully(int fd, const char* bytes, std::size_t count) noexcept {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // revents goes unread: after a hangup or error, poll returns and the next write reports it.
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

}  // namespace tetrachoric
