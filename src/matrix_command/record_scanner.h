// The records of delimited text: CSV as RFC 4180 has it, and TSV, scanned
// in place over a span of bytes held in memory.
//
// Records end at LF or CR LF; a field is quoted when it begins with a
// double quote, and a quote inside it is written twice.  Both formats use
// the same rules, with ',' or '\t' between fields.  An empty line is no
// record.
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
//
// The one scanner of the command's input: the streaming reader
// (csv_reader) runs it over its buffer, the parallel reader over each
// piece of a block.
#pragma once

#include <cstddef>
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

class record_scanner {
 public:
  explicit record_scanner(char delimiter);

  enum class scan {
    record,     // fields holds it; consumed() bytes and lines() lines are behind it
    need_more,  // the span ends inside a record (never when `final`)
    end,        // only empty lines were left (consumed() covers them)
  };
  // The next record of bytes[0, size), which begin a line: line `line` of
  // the input.  `final`: no bytes follow the span.  A whole record's
  // doubled quotes are collapsed in place, so its fields' texts point into
  // the span, valid while it is.  Throws input_error for a fault.
  scan next(const char* bytes, std::size_t size, bool final, std::size_t line,
            std::vector<csv_field>& fields);

  std::size_t consumed() const noexcept { return consumed_; }
  // The line the bytes after the record begin.
  std::size_t next_line() const noexcept { return next_line_; }
  // The position just after the record's last field.
  text_position record_end() const noexcept { return end_; }
  char delimiter() const noexcept { return delimiter_; }

 private:
  char delimiter_;
  bool special_[256] = {};  // the bytes that end an unquoted field
  std::vector<std::size_t> escaped_;  // the fields with a doubled quote, of the record scanned
  std::string unescaped_;             // their texts, each "" as "
  std::size_t consumed_ = 0, next_line_ = 1;
  text_position end_;
};

}  // namespace tetrachoric
