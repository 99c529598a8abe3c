// A close that fails with EIO for the files whose path begins with
// $TETRACHORIC_FAILING_CLOSE, linked into a test build of the command with
// -Wl,--wrap=close: the descriptor is closed, as Linux does after an error
// that a network file system reports at the close.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int __real_close(int fd);

extern "C" int __wrap_close(int fd) {
  const char* prefix = std::getenv("TETRACHORIC_FAILING_CLOSE");
  if (prefix == nullptr) return __real_close(fd);
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  const bool failing = n > 0 && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
  const int status = __real_close(fd);
  if (!failing || status != 0) return status;
  errno = EIO;
  return -1;
}
