// A streaming reader of delimited text (record_scanner.h has the format):
// records from a source of bytes, through a buffer that grows to hold the
// longest record.  A UTF-8 byte order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_command/record_scanner.h"

namespace tetrachoric::inline v2 {

class csv_reader {
 public:
  // `read` fills up to `size` bytes and returns how many (0 at the end);
  // it throws on a read error.
  using source = std::function<std::size_t(char* buffer, std::size_t size)>;
  csv_reader(source read, char delimiter, std::size_t buffer_size = 256 << 10);

  // The next record's fields, valid until the next call; false at the end.
  bool next(std::vector<csv_field>& fields);

  std::size_t bytes_read() const noexcept { return consumed_; }
  // The position just after the last record's last field.
  text_position record_end() const noexcept { return scanner_.record_end(); }

  // For a caller that takes over the rest of the input after a record:
  // the bytes read ahead and not yet consumed, the line they begin on, and
  // the source that gives the bytes after them.
  std::string_view unread() const noexcept {
    return {buffer_.get() + begin_, size_ - begin_};
  }
  std::size_t line() const noexcept { return line_; }
  const source& input() const noexcept { return read_; }
  char delimiter() const noexcept { return scanner_.delimiter(); }

 private:
  bool fill();  // more bytes after buffer_[size_); false at the end

  source read_;
  record_scanner scanner_;
  // Not a vector: its zeros would cost a page fault per 4 KiB before the
  // first byte is read, a millisecond for a small file.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0, size_ = 0;  // unread bytes: buffer_[begin_, size_)
  bool at_end_ = false, started_ = false;
  std::size_t consumed_ = 0;
  std::size_t line_ = 1;
};

// The delimiter of a text that says nothing else of its format: the
// first line with anything on it decides (more tabs than commas: tab,
// otherwise comma).  The bytes read to find that line, at least up to its
// end, are appended to `ahead`, for the reader to take first.  Linear in
// the line's length, however the source cuts it.
char sniffed_delimiter(const csv_reader::source& read, std::string& ahead);

}  // namespace tetrachoric
