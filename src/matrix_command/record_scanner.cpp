// Scanning one record.  A record that runs past the span is given up
// (need_more) and scanned again from its start by a caller that has more
// bytes; so a record is only committed, and its escaped quotes collapsed,
// once it lies whole in the span.
#include "matrix_command/record_scanner.h"

#include <cstring>

namespace tetrachoric::inline v2 {

record_scanner::record_scanner(char delimiter) : delimiter_(delimiter) {
  for (const char c : {delimiter, '\n', '\r', '"'}) special_[static_cast<unsigned char>(c)] = true;
}

record_scanner::scan record_scanner::next(const char* const buf, const std::size_t size, const bool final,
                                          std::size_t line, std::vector<csv_field>& fields) {
  // Fields are written over those of the last record and the vector cut to
  // length at the end: no zeroing, no capacity check per field.
  std::size_t count = 0;
  escaped_.clear();
  std::size_t p = 0, line_start = 0;
  auto column = [&](std::size_t at) { return at - line_start + 1; };

  // Empty lines are no records.
  for (;;) {
    if (p == size) {
      if (!final) return scan::need_more;
      consumed_ = p;
      next_line_ = line;
      return scan::end;
    }
    if (buf[p] == '\n') {
      ++p;
    } else if (buf[p] == '\r') {
      if (p + 1 == size && !final) return scan::need_more;
      if (p + 1 == size || buf[p + 1] != '\n')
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
  const char delimiter = delimiter_;
  std::size_t stop = 0;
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
    if (p < size && buf[p] == '"') {
      field.quoted = true;
      bool escaped = false;
      std::size_t q = p + 1;
      for (;;) {
        const void* hit = std::memchr(buf + q, '"', size - q);
        const std::size_t quote = hit ? static_cast<const char*>(hit) - buf : size;
        for (std::size_t k = q; k < quote; ++k)
          if (buf[k] == '\n') {
            ++line;
            line_start = k + 1;
          }
        if (quote == size) {
          if (!final) return scan::need_more;
          throw input_error(field.start, "unterminated quote");
        }
        if (quote + 1 == size && !final) return scan::need_more;
        if (quote + 1 < size && buf[quote + 1] == '"') {
          escaped = true;
          q = quote + 2;
          continue;
        }
        text_begin = p + 1;
        text_end = quote;
        p = quote + 1;
        break;
      }
      if (p < size && buf[p] != delimiter && buf[p] != '\n' && buf[p] != '\r')
        throw input_error({line, column(p)}, "character after a closing quote");
      if (escaped) escaped_.push_back(count - 1);
    } else {
      // The usual field of one byte, without the loop.
      if (p + 1 < size && special[static_cast<unsigned char>(buf[p + 1])] &&
          !special[static_cast<unsigned char>(buf[p])])
        ++p;
      else
        while (p < size && !special[static_cast<unsigned char>(buf[p])]) ++p;
      if (p < size && buf[p] == '"')
        throw input_error({line, column(p)}, "quote inside an unquoted field");
      if (p == size && !final) return scan::need_more;
      text_begin = field_begin;
      text_end = p;
    }
    field.text = std::string_view(buf + text_begin, text_end - text_begin);

    if (p == size) {  // at the end of the input
      stop = p;
      break;
    }
    if (buf[p] == delimiter) {
      ++p;
      continue;
    }
    if (buf[p] == '\r') {
      if (p + 1 == size && !final) return scan::need_more;
      if (p + 1 == size || buf[p + 1] != '\n')
        throw input_error({line, column(p)}, "carriage return not followed by a line feed");
      stop = p + 2;
    } else {
      stop = p + 1;
    }
    break;
  }
  end_ = {line, column(p)};
  next_line_ = stop == p ? line : line + 1;
  consumed_ = stop;
  fields.resize(count);
  // The record is whole: each escaped field's "" becomes " in a copy of
  // the scanner's, so that the span is never written (a piece of a block
  // that is read again must read the same bytes).
  std::size_t room_needed = 0;
  for (const std::size_t k : escaped_) room_needed += fields[k].text.size();
  unescaped_.clear();
  unescaped_.reserve(room_needed);  // no reallocation below: the views stay valid
  for (const std::size_t k : escaped_) {
    csv_field& f = fields[k];
    const std::size_t first = unescaped_.size();
    for (std::size_t c = 0; c < f.text.size(); ++c) {
      unescaped_ += f.text[c];
      if (f.text[c] == '"') ++c;  // the second quote of a pair
    }
    f.text = std::string_view(unescaped_.data() + first, unescaped_.size() - first);
  }
  return scan::record;
}

}  // namespace tetrachoric
