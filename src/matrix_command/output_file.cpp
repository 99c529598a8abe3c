// Output through a temporary file in the destination's directory (so that
// the rename stays within one file system and is atomic), made with
// mkstemp and renamed.  Not synced, as sed -i and sort -o do not: a reader
// sees the old file or the whole new one, and a sync would double the time
// of a small matrix.
//
// What the rename replaces is the file itself, not a symbolic link to it:
// the links are followed first, as an editor's save does.  A replaced file
// keeps its mode, and its owner and group where the process may give them
// (root may; anyone may keep a group of their own); a new one gets the
// usual 0666 less umask.  A device, a FIFO or a socket (connected to) cannot be replaced
// without destroying it, so it is opened and written in place, as a shell's
// redirection would; hard links to a replaced regular file are broken, as
// by every tool that replaces atomically.
#include "matrix_command/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tetrachoric::inline v2 {
namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);  // with its slash ("/" for the root)
}

// `path` with its symbolic links followed, as far as they lead (a link to
// a file not yet there gives that file's name).  Throws after too many.
std::string followed(std::string path, const std::string& shown) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) throw output_error("cannot write " + shown + ": " + std::strerror(ELOOP));
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return path;  // open or rename will report the fault
    link.resize(static_cast<std::size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : directory_of(path) + link;
  }
}

// A stream socket of the file system, connected to (a socket cannot be
// opened): -1 with errno set on failure.
int connected(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

output_file::output_file(const std::string& path) : path_(path) {
  buffer_.reserve(kBuffer);
  if (path.empty() || path == "-") return;
  // What the kernel finds at the end of the links decides; /dev/stdout and
  // the like, whose links name no file, are thus opened in place too.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      target_ = path;
      // Without O_TRUNC: a FIFO or a terminal has nothing to truncate, and
      // a block device must not lose its size.  Opening a FIFO waits for
      // its reader, as a shell's redirection does.
      fd_ = S_ISSOCK(st.st_mode) ? connected(target_)
                                 : open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) throw output_error("cannot write " + path + ": " + std::strerror(errno));
      in_place_ = true;
      return;
    }
    keep_owner_ = S_ISREG(st.st_mode);
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  }
  // The file replaced (or made, for a link to a file not yet there).
  target_ = followed(path, path);
  // The temporary name is the file's own name and six random characters,
  // the name cut short where that would pass the longest name allowed.
  const std::string directory = directory_of(target_);
  std::string name = target_.substr(directory.size());
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  if (name.size() + kSuffix > NAME_MAX) name.resize(NAME_MAX - kSuffix);
  std::string pattern = directory + name + ".XXXXXX";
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
    if (poll_) poll_();
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw output_error("cannot write " + (path_.empty() || path_ == "-" ? std::string("standard output") : path_) +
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
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw output_error("cannot write " + path_ + ": " + std::strerror(errno));
    return;
  }
  if (temporary_.empty()) return;
  auto fail = [&](int error) {
    committed_ = false;
    abandon();
    throw output_error("cannot write " + path_ + ": " + std::strerror(error));
  };
  mode_t mode = mode_;
  if (keep_owner_) {
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits that the mode then restores.  Failing that, the
    // group alone; failing that too, the file is the writer's own, and a
    // set-ID bit meant for the old owner is not given to it.
    if (fchown(fd_, owner_, group_) != 0 && fchown(fd_, static_cast<uid_t>(-1), group_) != 0)
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) fail(errno);
  // Closed before the rename: a close that fails (a full disk on a network
  // file system) must leave the old file in place.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) fail(errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

void output_file::abandon() noexcept {
  if (in_place_) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  if (temporary_.empty()) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace tetrachoric
