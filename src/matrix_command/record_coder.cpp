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

// Where a value lies among a column's declared levels (their number when
// it is none of them).
std::size_t declared_index(const column_rule& rule, const level& v) {
  std::size_t d = 0;
  while (d < rule.declared.size() && !same_level(rule.declared[d], v)) ++d;
  return d;
}

std::string listed(const std::vector<level>& values) {
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k)
    text += (k == 0 ? "" : ", ") + shown_text(values[k].text);
  return text;
}

// Why a column cannot hold its values and one more, `added`, in the
// command's words; empty when it can.  The order of values not all numbers
// is the library's (level_ranks), which refuses texts of more than two.
std::string refusal(const column_rule& rule, const std::vector<level>& values, const level& added,
                    const std::string& name) {
  if (!rule.declared.empty()) {
    if (declared_index(rule, added) < rule.declared.size()) return {};
    return "value " + shown_text(added.text) + " in column " + shown_text(name) +
           " is not one of its --levels (" + listed(rule.declared) + ")";
  }
  const std::size_t count = values.size() + 1;
  if (count <= 2) return {};
  if (rule.binary)
    return "third distinct value " + shown_text(added.text) + " in column " + shown_text(name) +
           ", which has " + shown_text(values[0].text) + " and " + shown_text(values[1].text);
  std::vector<level> all = values;
  all.push_back(added);
  if (count > rule.max_categories)
    return "column " + shown_text(name) + " has more than " + std::to_string(rule.max_categories) +
           " distinct values (" + listed(all) +
           "): it looks continuous (--max-categories sets the most, up to " +
           std::to_string(kMostCategories) + ")";
  if (added.numeric && std::all_of(values.begin(), values.end(), [](const level& v) { return v.numeric; }))
    return {};  // numbers: ordered numerically
  try {
    level_ranks(all, rule.max_categories);
  } catch (const coding_error&) {
    return "column " + shown_text(name) + " has " + std::to_string(count) +
           " distinct values, not all numbers (" + listed(all) + "): give their order with --levels";
  }
  return {};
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
    : layout_(layout), columns_(layout.names.size()), first_(layout.names.size()) {}

// Records a column's new value.
void record_coder::take(std::size_t k, level v) {
  column_values& c = columns_[k];
  const std::size_t code = c.value.size();
  // A space is never the byte of an unquoted value (values are trimmed),
  // but a quoted " " is a value: kept off the byte tables, which would
  // otherwise take an unquoted " " (missing) for it.
  if (v.text.size() == 1 && v.text[0] != ' ') {
    c.byte[code] = static_cast<unsigned char>(v.text[0]);
    if (code < 2) first_[k].byte[code] = c.byte[code];
  }
  c.value.push_back(std::move(v));
  widest_ = std::max(widest_, c.value.size());
}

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
  const first_bytes* const first = first_.data();
  const std::size_t m = columns_.size();
  for (std::size_t k = 0; k < m; ++k) {
    const csv_field& f = fields[chosen[k]];
    if (f.text.size() == 1) {
      // 0 and 1 come in no order a branch could predict.  Summed, not
      // or-ed: g++ would otherwise test the two one after the other, and
      // the first test mispredicts half the time.
      const int byte = static_cast<unsigned char>(f.text[0]);
      const int second = byte == first[k].byte[1];
      row[k] = static_cast<std::int8_t>(second);
      if (second + (byte == first[k].byte[0]) != 0) continue;
      // A further category of one byte (an ordinal item's 2, 3, ...).
      const column_values& c = columns_[k];
      std::size_t v = 2;
      while (v < c.value.size() && c.byte[v] != byte) ++v;
      if (v < c.value.size()) {
        row[k] = static_cast<std::int8_t>(v);
        continue;
      }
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
  level added = text_level(t);
  if (const std::string why = refusal(layout_.rules[k], c.value, added, layout_.names[k]); !why.empty())
    throw input_error(f.start, why);
  take(k, std::move(added));
  return static_cast<std::int8_t>(c.value.size() - 1);
}

void record_coder::reset() {
  columns_.assign(columns_.size(), column_values());
  first_.assign(first_.size(), first_bytes());
  widest_ = 0;
}

bool record_coder::merge(const record_coder& later, renumbering& renumber) {
  renumber.resize(columns_.size());
  // First where each of the other's values is here (a one-byte value by
  // its byte, without comparing texts), and whether every column can take
  // those that are not: none is taken unless all can be.
  constexpr std::int8_t kNew = 127;
  std::vector<std::size_t> growing;  // columns with new values
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    const column_values& c = columns_[k];
    const column_values& l = later.columns_[k];
    auto& to = renumber[k];
    to[0] = -1;
    bool grows = false;
    for (std::size_t v = 0; v < l.value.size(); ++v) {
      std::size_t g = 0;
      if (l.byte[v] >= 0) {
        while (g < c.value.size() && c.byte[g] != l.byte[v]) ++g;
        if (g == c.value.size()) {  // a number of one byte may be another's spelling (5 and 5.0)
          g = 0;
          while (g < c.value.size() && !same_level(c.value[g], l.value[v])) ++g;
        }
      } else {
        while (g < c.value.size() && !same_level(c.value[g], l.value[v])) ++g;
      }
      to[v + 1] = g < c.value.size() ? static_cast<std::int8_t>(g) : kNew;
      grows = grows || g == c.value.size();
    }
    if (!grows) continue;
    growing.push_back(k);
    // Whether the union is a set the column may hold (each set a column may
    // hold is, so every subset is too).
    std::vector<level> values = c.value;
    for (std::size_t v = 0; v < l.value.size(); ++v)
      if (to[v + 1] == kNew) {
        if (!refusal(layout_.rules[k], values, l.value[v], layout_.names[k]).empty()) return false;
        values.push_back(l.value[v]);
      }
  }
  // ... then taking them in.
  for (const std::size_t k : growing) {
    const column_values& l = later.columns_[k];
    for (std::size_t v = 0; v < l.value.size(); ++v)
      if (renumber[k][v + 1] == kNew) {
        renumber[k][v + 1] = static_cast<std::int8_t>(columns_[k].value.size());
        take(k, l.value[v]);
      }
  }
  return true;
}

std::vector<std::size_t> category_ranks(const column_values& c, const column_rule& rule) {
  if (rule.declared.empty()) return level_ranks(c.value, std::max<std::size_t>(c.value.size(), 2));
  // Declared: by their places among the levels, of those present.
  std::vector<std::size_t> rank(c.value.size(), 0);
  for (std::size_t x = 0; x < c.value.size(); ++x)
    for (std::size_t y = 0; y < c.value.size(); ++y)
      rank[x] += declared_index(rule, c.value[y]) < declared_index(rule, c.value[x]);
  return rank;
}

}  // namespace tetrachoric
