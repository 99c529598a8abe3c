// The streaming reader.  A record is scanned from the start of the unread
// bytes; when it runs past them, the buffer is refilled (grown for a record
// longer than the buffer) and the record scanned again.
#include "matrix_command/csv_reader.h"

#include <algorithm>
#include <cstring>

namespace tetrachoric::inline v2 {

csv_reader::csv_reader(source read, char delimiter, std::size_t buffer_size)
    : read_(std::move(read)),
      scanner_(delimiter),
      buffer_(new char[std::max<std::size_t>(buffer_size, 16)]),
      capacity_(std::max<std::size_t>(buffer_size, 16)) {}

bool csv_reader::fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, size_ - begin_);
    size_ -= begin_;
    begin_ = 0;
  }
  if (size_ == capacity_) {  // a record longer than the buffer
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  // A record that runs past the bytes held is scanned again from its start
  // once more come.  A pipe gives 64 KiB a read: so that a long record is
  // scanned a few times over, not once per read (quadratic time), the bytes
  // held are at least doubled before it is scanned again.  A short one is
  // scanned again after any read, so that a slow writer's records (typed
  // at a terminal) are taken as they come.
  const std::size_t want =
      size_ < (std::size_t{64} << 10) ? size_ + 1 : std::min(capacity_, 2 * size_);
  bool got_any = false;
  while (size_ < want) {
    const std::size_t got = read_(buffer_.get() + size_, capacity_ - size_);
    if (got == 0) {
      at_end_ = true;
      break;
    }
    size_ += got;
    got_any = true;
  }
  return got_any;
}

bool csv_reader::next(std::vector<csv_field>& fields) {
  if (!started_) {
    started_ = true;
    while (size_ - begin_ < 3 && fill()) {
    }
    if (size_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0) {
      begin_ += 3;
      consumed_ += 3;
    }
  }
  for (;;) {
    const record_scanner::scan s =
        scanner_.next(buffer_.get() + begin_, size_ - begin_, at_end_, line_, fields);
    if (s == record_scanner::scan::need_more) {
      if (!fill()) at_end_ = true;
      continue;
    }
    consumed_ += scanner_.consumed();
    begin_ += scanner_.consumed();
    line_ = scanner_.next_line();
    if (s == record_scanner::scan::end) {
      fields.clear();
      return false;
    }
    return true;
  }
}

char sniffed_delimiter(const csv_reader::source& read, std::string& ahead) {
  char chunk[65536];
  std::size_t tabs = 0, commas = 0;
  bool content = false, decided = false;
  while (!decided) {
    const std::size_t n = read(chunk, sizeof chunk);
    if (n == 0) break;
    for (std::size_t k = 0; k < n && !decided; ++k) {
      const char c = chunk[k];
      if (c == '\n')
        decided = content;  // an empty line decides nothing
      else if (c == '\t')
        ++tabs, content = true;
      else if (c == ',')
        ++commas, content = true;
      else if (c != '\r')
        content = true;
    }
    ahead.append(chunk, n);
  }
  return tabs > commas ? '\t' : ',';
}

}  // namespace tetrachoric
