// The delimited-text reader.  A record is scanned from the start of the
// unread bytes; when it runs past them, the buffer is refilled (grown for a
// record longer than the buffer) and the record scanned again, so that a
// record is only committed, and its escaped quotes collapsed in place, once
// it lies whole in the buffer.
#include "matrix_command/csv_reader.h"

#include <algorithm>
#include <cstring>

namespace tetrachoric::inline v2 {

csv_reader::csv_reader(source read, char delimiter, std::size_t buffer_size,
                       std::size_t first_line)
    : read_(std::move(read)),
      delimiter_(delimiter),
      buffer_(new char[std::max<std::size_t>(buffer_size, 16)]),
      capacity_(std::max<std::size_t>(buffer_size, 16)),
      started_(first_line != 1),
      line_(first_line) {
  for (const char c : {delimiter, '\n', '\r', '"'}) special_[static_cast<unsigned char>(c)] = true;
}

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

csv_reader::scan csv_reader::scan_record(std::vector<csv_field>& fields, std::size_t& stop) {
  // Fields are written over those of the last record and the vector cut to
  // length at the end: no zeroing, no capacity check per field.
  std::size_t count = 0;
  escaped_.clear();
  const char* const buf = buffer_.get();
  std::size_t p = begin_, line = line_, line_start = begin_;
  auto column = [&](std::size_t at) { return at - line_start + 1; };

  // Empty lines are no records.
  for (;;) {
    if (p == size_) return at_end_ ? scan::end : scan::need_more;
    if (buf[p] == '\n') {
      ++p;
    } else if (buf[p] == '\r') {
      if (p + 1 == size_ && !at_end_) return scan::need_more;
      if (p + 1 == size_ || buf[p + 1] != '\n')
        throw input_error({line, column(p)}, "carriage return not followed by a line feed");
      p += 2;
    } else {
      break;
    }
    ++line;
    line_start = p;
  }
  // The fields' array and the table of special bytes are held in locals:
  // the stores into a field could otherwise alias them, and they would be
  // loaded again for every field.
  csv_field* out = fields.data();
  std::size_t room = fields.size();
  const bool* const special = special_;
  for (;;) {
    if (count == room) {
      fields.emplace_back();
      fields.resize(fields.capacity());
      out = fields.data();
      room = fields.size();
    }
    // Filled in place: a local copied in would stall on store forwarding.
    csv_field& field = out[count++];
    field.quoted = false;
    field.start = {line, column(p)};
    const std::size_t field_begin = p;
    std::size_t text_begin = p, text_end = p;
    bool escaped = false;
    if (p < size_ && buf[p] == '"') {
      field.quoted = true;
      std::size_t q = p + 1;
      for (;;) {
        const void* hit = std::memchr(buf + q, '"', size_ - q);
        const std::size_t quote = hit ? static_cast<const char*>(hit) - buf : size_;
        for (std::size_t k = q; k < quote; ++k)
          if (buf[k] == '\n') {
            ++line;
            line_start = k + 1;
          }
        if (quote == size_) {
          if (!at_end_) return scan::need_more;
          throw input_error(field.start, "unterminated quote");
        }
        if (quote + 1 == size_ && !at_end_) return scan::need_more;
        if (quote + 1 < size_ && buf[quote + 1] == '"') {
          escaped = true;
          q = quote + 2;
          continue;
        }
        text_begin = p + 1;
        text_end = quote;
        p = quote + 1;
        break;
      }
      if (p < size_ && buf[p] != delimiter_ && buf[p] != '\n' && buf[p] != '\r')
        throw input_error({line, column(p)}, "character after a closing quote");
    } else {
      while (p < size_ && !special[static_cast<unsigned char>(buf[p])]) ++p;
      if (p < size_ && buf[p] == '"')
        throw input_error({line, column(p)}, "quote inside an unquoted field");
      if (p == size_ && !at_end_) return scan::need_more;
      text_begin = field_begin;
      text_end = p;
    }

    field.text = std::string_view(buf + text_begin, text_end - text_begin);
    if (escaped) escaped_.push_back(count - 1);

    if (p == size_) {  // at the end of the input
      stop = p;
      fields.resize(count);
      break;
    }
    if (buf[p] == delimiter_) {
      ++p;
      continue;
    }
    if (buf[p] == '\r') {
      if (p + 1 == size_ && !at_end_) return scan::need_more;
      if (p + 1 == size_ || buf[p + 1] != '\n')
        throw input_error({line, column(p)}, "carriage return not followed by a line feed");
      end_ = {line, column(p)};
      stop = p + 2;
    } else {
      end_ = {line, column(p)};
      stop = p + 1;
    }
    ++line;
    line_ = line;
    fields.resize(count);
    return scan::record;
  }
  end_ = {line, column(p)};
  line_ = line;
  return scan::record;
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
    std::size_t stop = begin_;
    const scan s = scan_record(fields, stop);
    if (s == scan::need_more) {
      if (!fill()) at_end_ = true;
      continue;
    }
    if (s == scan::end) {
      fields.clear();
      return false;
    }
    // The record is whole and will not be scanned again: collapse each
    // escaped field's "" into " in place.
    for (const std::size_t k : escaped_) {
      csv_field& f = fields[k];
      char* const text = const_cast<char*>(f.text.data());
      std::size_t out = 0;
      for (std::size_t c = 0; c < f.text.size(); ++c) {
        text[out++] = text[c];
        if (text[c] == '"') ++c;  // the second quote of a pair
      }
      f.text = std::string_view(text, out);
    }
    consumed_ += stop - begin_;
    begin_ = stop;
    return true;
  }
}

csv_reader::peek csv_reader::next_plain(std::string_view& record) {
  if (!started_) return peek::general;  // a byte order mark is next()'s
  for (;;) {
    const char* const buf = buffer_.get();
    std::size_t p = begin_, line = line_;
    while (p < size_ && buf[p] == '\n') ++p, ++line;  // empty lines are no records
    const void* hit = std::memchr(buf + p, '\n', size_ - p);
    if (hit == nullptr && !at_end_) {
      if (!fill()) at_end_ = true;
      continue;
    }
    const std::size_t stop = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf) : size_;
    if (p == stop) {  // only empty lines were left
      consumed_ += stop - begin_;
      begin_ = stop;
      line_ = line;
      return peek::end;
    }
    if (std::memchr(buf + p, '"', stop - p) != nullptr || std::memchr(buf + p, '\r', stop - p) != nullptr)
      return peek::general;
    record = std::string_view(buf + p, stop - p);
    end_ = {line, stop - p + 1};
    const std::size_t next = hit ? stop + 1 : stop;
    consumed_ += next - begin_;
    begin_ = next;
    line_ = hit ? line + 1 : line;
    return peek::plain;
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
