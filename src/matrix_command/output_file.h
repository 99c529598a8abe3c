// The command's output: standard output, or a file written beside its
// final name and renamed there only once it is complete.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tetrachoric {

class output_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class output_file {
 public:
  // "-" or "" is standard output.  Throws output_error when the temporary
  // file cannot be made.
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

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  std::string path_, temporary_;
  int fd_ = 1;
  bool committed_ = false;
  std::string buffer_;
};

}  // namespace tetrachoric
