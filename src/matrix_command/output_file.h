// The command's output: standard output, or a file written beside its
// final name and renamed there only once it is complete.  A destination
// that is not a regular file (a device, a FIFO, a socket) is written in
// place; a symbolic link is followed, and its target replaced.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tetrachoric::inline v2 {

class output_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class output_file {
 public:
  // "-" or "" is standard output.  Throws output_error when the temporary
  // file cannot be made or the destination opened.
  explicit output_file(const std::string& path);
  ~output_file();  // an output not committed leaves nothing behind
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  void write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    buffer_.append(bytes);
  }
  void put(char c) {
    if (buffer_.size() == kBuffer) flush();
    buffer_.push_back(c);
  }
  // Writes what is buffered; throws output_error on failure.
  void flush();
  // Flushes, and gives the file its final name.
  void commit();
  // Removes the temporary file (safe to call more than once).
  void abandon() noexcept;

  // Called before each write: it may throw to stop the writing (a write
  // that waits on a full pipe returns early when a signal comes).
  void set_poll(std::function<void()> poll) { poll_ = std::move(poll); }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  std::string path_;       // as given, for messages
  std::string target_;     // the file replaced: path_ with its links followed
  std::string temporary_;  // empty when writing in place or to standard output
  int fd_ = 1;
  bool in_place_ = false;  // a device, FIFO or socket, opened itself
  bool committed_ = false;
  bool keep_owner_ = false;  // the replaced file's mode and owner
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string buffer_;
  std::function<void()> poll_;
};

}  // namespace tetrachoric
