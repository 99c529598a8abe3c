// Coding records.  The usual field is one byte, one of its column's first
// two values: it is coded without a call; any other goes through code_of,
// which compares texts, then numbers (the library's same_level), and takes
// a new value in when the column can hold it.
#include "matrix_command/record_coder.h"

#include <algorithm>

#include "matrix_command/message_text.h"

namespace tetrachoric::inline v2 {
namespace {

// Equal texts, without a call for the usual one- or two-byte values.
inline bool equal(std::string_view x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k] != y[k]) return false;
  return true;
}

// Whether a text is the category of a value already seen (the library's
// same_level, without building a level for the text).
inline bool same(const level& v, std::string_view t) {
  if (t == v.text) return true;
  double x;
  return v.numeric && text_number(t, x) && x == v.number;
}

bool is_missing(std::string_view t, const std::vector<std::string>& extra) {
  if (is_missing_text(t)) return true;
  return std::find(extra.begin(), extra.end(), t) != extra.end();
}

// Records a column's new value, as code `code`.
void take(column_values& c, level v) {
  const std::size_t code = c.value.size();
  // A space is never the byte of an unquoted value (values are trimmed),
  // but a quoted " " is a value: kept off the fast path, which would
  // otherwise take an unquoted " " (missing) for it.
  if (code < 2 && v.text.size() == 1 && v.text[0] != ' ')
    c.byte[code] = static_cast<unsigned char>(v.text[0]);
  c.value.push_back(std::move(v));
}

}  // namespace

std::string_view trimmed(const csv_field& f) {
  std::string_view t = f.text;
  if (f.quoted) return t;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

record_coder::record_coder(const record_layout& layout)
    : layout_(layout), columns_(layout.names.size()) {}

std::string record_coder::width_fault(std::size_t fields) const {
  return "row has " + std::to_string(fields) + (fields == 1 ? " field, " : " fields, ") +
         layout_.width_owner + " " + std::to_string(layout_.width);
}

void record_coder::code(const std::vector<csv_field>& fields, text_position record_end,
                        std::int8_t* row) {
  const std::size_t width = layout_.width;
  if (fields.size() != width) {
    const text_position at = fields.size() > width ? fields[width].start : record_end;
    throw input_error(at, width_fault(fields.size()));
  }
  const std::size_t* const chosen = layout_.chosen.data();
  column_values* const columns = columns_.data();
  const std::size_t m = columns_.size();
  for (std::size_t k = 0; k < m; ++k) {
    const csv_field& f = fields[chosen[k]];
    if (f.text.size() == 1) {
      // 0 and 1 come in no order a branch could predict.  Summed, not
      // or-ed: g++ would otherwise test the two one after the other, and
      // the first test mispredicts half the time.
      const int byte = static_cast<unsigned char>(f.text[0]);
      const int second = byte == columns[k].byte[1];
      row[k] = static_cast<std::int8_t>(second);
      if (second + (byte == columns[k].byte[0]) != 0) continue;
    } else if (f.text.empty()) {
      row[k] = -1;
      continue;
    }
    row[k] = code_of(k, f);
  }
}

std::int8_t record_coder::code_of(std::size_t k, const csv_field& f) {
  column_values& c = columns_[k];
  const std::string_view t = trimmed(f);
  for (std::size_t v = 0; v < c.value.size(); ++v)
    if (equal(t, c.value[v].text)) return static_cast<std::int8_t>(v);
  if (is_missing(t, layout_.missing)) return -1;
  for (std::size_t v = 0; v < c.value.size(); ++v)
    if (same(c.value[v], t)) return static_cast<std::int8_t>(v);
  if (c.value.size() == layout_.max_categories) {
    const std::string& name = layout_.names[k];
    throw input_error(f.start, "third distinct value " + shown_text(t) + " in column " +
                                   shown_text(name) + ", which has " +
                                   shown_text(c.value[0].text) + " and " +
                                   shown_text(c.value[1].text));
  }
  take(c, text_level(t));
  return static_cast<std::int8_t>(c.value.size() - 1);
}

void record_coder::reset() { columns_.assign(columns_.size(), column_values()); }

bool record_coder::merge(const record_coder& later, renumbering& renumber) {
  renumber.resize(columns_.size());
  for (auto& r : renumber)
    for (std::size_t v = 0; v < r.size(); ++v) r[v] = static_cast<std::int8_t>(v) - 1;
  // The usual case, without comparing texts: the same one-byte values,
  // first seen in the same order.
  auto same_bytes = [&](std::size_t k) {
    const column_values& c = columns_[k];
    const column_values& l = later.columns_[k];
    if (l.value.size() > std::min<std::size_t>(c.value.size(), 2)) return false;
    for (std::size_t v = 0; v < l.value.size(); ++v)
      if (c.byte[v] < 0 || l.byte[v] != c.byte[v]) return false;
    return true;
  };
  auto code_here = [&](const column_values& c, const level& v) {
    std::size_t g = 0;
    while (g < c.value.size() && !same_level(c.value[g], v)) ++g;
    return g;
  };
  // First only whether every column can take the other's values (they
  // are distinct categories, so each one not here is a new one)...
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    if (same_bytes(k)) continue;
    std::size_t distinct = columns_[k].value.size();
    for (const level& v : later.columns_[k].value)
      if (code_here(columns_[k], v) == columns_[k].value.size()) ++distinct;
    if (distinct > layout_.max_categories) return false;
  }
  // ... then taking them in.
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    if (same_bytes(k)) continue;
    column_values& c = columns_[k];
    const column_values& l = later.columns_[k];
    for (std::size_t v = 0; v < l.value.size(); ++v) {
      const std::size_t g = code_here(c, l.value[v]);
      if (g == c.value.size()) take(c, l.value[v]);
      renumber[k][v + 1] = static_cast<std::int8_t>(g);
    }
  }
  return true;
}

std::vector<std::size_t> category_ranks(const column_values& c, std::size_t most) {
  return level_ranks(c.value, most);
}

}  // namespace tetrachoric
