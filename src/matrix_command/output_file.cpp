// Output through a temporary file in the destination's directory (so that
// the rename stays within one file system and is atomic), made with
// mkstemp, given the usual 0666 less umask and renamed.  Not synced, as
// sed -i and sort -o do not: a reader sees the old file or the whole new
// one, and a sync would double the time of a small matrix.
#include "matrix_command/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tetrachoric {

output_file::output_file(const std::string& path) : path_(path) {
  buffer_.reserve(kBuffer);
  if (path.empty() || path == "-") return;
  std::string pattern = path + ".XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) throw output_error("cannot write " + path + ": " + std::strerror(errno));
  temporary_ = pattern;
}

output_file::~output_file() {
  if (!committed_) abandon();
}

void output_file::flush() {
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw output_error("cannot write " + (temporary_.empty() ? std::string("standard output") : path_) +
                         ": " + std::strerror(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void output_file::commit() {
  flush();
  committed_ = true;
  if (temporary_.empty()) return;
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, 0666 & ~mask) != 0 || close(fd_) != 0) {
    const int error = errno;
    fd_ = -1;
    committed_ = false;
    abandon();
    throw output_error("cannot write " + path_ + ": " + std::strerror(error));
  }
  fd_ = -1;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    committed_ = false;
    abandon();
    throw output_error("cannot write " + path_ + ": " + std::strerror(error));
  }
  temporary_.clear();
}

void output_file::abandon() noexcept {
  if (temporary_.empty()) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace tetrachoric
