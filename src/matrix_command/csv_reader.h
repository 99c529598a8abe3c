// A streaming reader of delimited text: CSV as RFC 4180 has it, and TSV.
//
// Records end at LF or CR LF; a field is quoted when it begins with a
// double quote, and a quote inside it is written twice.  Both formats use
// the same rules, with ',' or '\t' between fields.  An empty line is no
// record; a UTF-8 byte order mark at the start is skipped.
//
//   a,b,c            -> "a" "b" "c"
//   "a,1","say ""x""" -> "a,1" "say "x""
//   "two\nlines",x   -> "two\nlines" "x"   (one record over two lines)
//   a,,              -> "a" "" ""
//   ""               -> ""  (quoted: one empty field)
//   "open            -> error: unterminated quote
//   a"b              -> error: quote inside an unquoted field
//   "a"b             -> error: character after a closing quote
//   a\rb             -> error: carriage return not followed by a line feed
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tetrachoric::inline v2 {

// Where in the input: lines and columns (bytes) from 1.
struct text_position {
  std::size_t line = 0, column = 0;
};

// A fault of the input, at a position.
class input_error : public std::runtime_error {
 public:
  input_error(text_position where, const std::string& what)
      : std::runtime_error(what), position(where) {}
  text_position position;
};

struct csv_field {
  std::string_view text;  // unquoted and unescaped
  bool quoted;
  text_position start;  // of the field's first byte (its opening quote)
};

class csv_reader {
 public:
  // `read` fills up to `size` bytes and returns how many (0 at the end);
  // it throws on a read error.
  using source = std::function<std::size_t(char* buffer, std::size_t size)>;
  // A reader whose input begins on line `first_line` (a later part of a
  // text) takes that line's number and, unlike one on line 1, keeps a byte
  // order mark as data.
  csv_reader(source read, char delimiter, std::size_t buffer_size = 256 << 10,
             std::size_t first_line = 1);

  // The next record's fields, valid until the next call; false at the end.
  bool next(std::vector<csv_field>& fields);

  // The next record's bytes, when it is plain: on one line with no quote
  // and no carriage return, so that its fields are the text between its
  // delimiters and a field's column is its offset + 1.  `plain` consumes it
  // (the view is valid until the next call); `general` leaves it to next();
  // `end` says there is none.
  enum class peek { plain, general, end };
  peek next_plain(std::string_view& record);

  std::size_t bytes_read() const noexcept { return consumed_; }
  // The position just after the last record's last field.
  text_position record_end() const noexcept { return end_; }

  // For a caller that takes over the rest of the input after a record:
  // the bytes read ahead and not yet consumed, the line they begin on, and
  // the source that gives the bytes after them.
  std::string_view unread() const noexcept {
    return {buffer_.get() + begin_, size_ - begin_};
  }
  std::size_t line() const noexcept { return line_; }
  const source& input() const noexcept { return read_; }
  char delimiter() const noexcept { return delimiter_; }

 private:
  bool fill();  // more bytes after buffer_[end_of_data_); false at the end
  enum class scan { record, need_more, end };
  scan scan_record(std::vector<csv_field>& fields, std::size_t& stop);

  source read_;
  char delimiter_;
  bool special_[256] = {};  // the bytes that end an unquoted field
  // Not a vector: its zeros would cost a page fault per 4 KiB before the
  // first byte is read, a millisecond for a small file.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::vector<std::size_t> escaped_;  // the fields with a doubled quote, of the record scanned
  std::size_t begin_ = 0, size_ = 0;  // unread bytes: buffer_[begin_, size_)
  bool at_end_ = false, started_ = false;
  std::size_t consumed_ = 0;
  std::size_t line_ = 1;
  text_position end_;
};

// The delimiter of a text that says nothing else of its format: the
// first line with anything on it decides (more tabs than commas: tab,
// otherwise comma).  The bytes read to find that line, at least up to its
// end, are appended to `ahead`, for the reader to take first.  Linear in
// the line's length, however the source cuts it.
char sniffed_delimiter(const csv_reader::source& read, std::string& ahead);

}  // namespace tetrachoric
