// Reading dichotomous items: the header, the chosen columns, and each
// column's two values.  A column's responses are coded in the order its
// values first appear; once every row is read, a column whose first value
// is the higher one has its responses exchanged.
#include "matrix_command/item_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tetrachoric {
namespace {

constexpr std::size_t kProgressRows = 4096;

inline std::string_view trimmed(const csv_field& f) {
  std::string_view t = f.text;
  if (f.quoted) return t;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

bool as_number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Equal texts, without a call for the usual one- or two-byte values.
inline bool equal(std::string_view x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k] != y[k]) return false;
  return true;
}

struct seen_value {
  std::string text;
  bool numeric = false;
  double number = 0;
  bool same(std::string_view t) const {
    if (t == text) return true;
    double x;
    return numeric && as_number(t, x) && x == number;
  }
};

struct column_state {
  seen_value value[2];
  std::size_t distinct = 0;
};

// The one-byte values of a column (-1 for none), for the fast path of the
// usual 0/1 data: four bytes a column keep a whole row's in L1.
struct one_byte_values {
  std::int16_t value[2] = {-1, -1};
};

bool is_missing(std::string_view t, const std::vector<std::string>& extra) {
  if (t.empty() || t == "NA" || t == "NaN" || t == ".") return true;
  return std::find(extra.begin(), extra.end(), t) != extra.end();
}

// 0 or 1 in the order of first appearance, -1 for missing.
std::int8_t code_of(column_state& c, one_byte_values& fast, const csv_field& f,
                    const std::string& name, const std::vector<std::string>& missing) {
  const std::string_view t = trimmed(f);
  if (c.distinct > 0 && equal(t, c.value[0].text)) return 0;
  if (c.distinct > 1 && equal(t, c.value[1].text)) return 1;
  if (is_missing(t, missing)) return -1;
  for (std::size_t k = 0; k < c.distinct; ++k)
    if (c.value[k].same(t)) return static_cast<std::int8_t>(k);
  if (c.distinct == 2)
    throw input_error(f.start, "third distinct value " + quoted(t) + " in column " +
                                   quoted(name) + ", which has " + quoted(c.value[0].text) +
                                   " and " + quoted(c.value[1].text));
  seen_value& v = c.value[c.distinct];
  v.text = std::string(t);
  v.numeric = as_number(t, v.number);
  if (t.size() == 1) fast.value[c.distinct] = static_cast<unsigned char>(t[0]);
  return static_cast<std::int8_t>(c.distinct++);
}

std::vector<std::size_t> chosen_columns(const std::vector<std::string>& names,
                                        const std::vector<std::string>& choice) {
  std::vector<std::size_t> chosen;
  if (choice.empty()) {
    for (std::size_t k = 0; k < names.size(); ++k) chosen.push_back(k);
    return chosen;
  }
  for (const std::string& entry : choice) {
    std::size_t column = names.size();
    const auto named = std::find(names.begin(), names.end(), entry);
    if (named != names.end()) {
      column = static_cast<std::size_t>(named - names.begin());
    } else {
      std::size_t position = 0;
      const auto [stop, error] =
          std::from_chars(entry.data(), entry.data() + entry.size(), position);
      if (error == std::errc() && stop == entry.data() + entry.size() && position >= 1 &&
          position <= names.size())
        column = position - 1;
    }
    if (column == names.size())
      throw column_choice_error("--columns: no column named or numbered " + quoted(entry));
    if (std::find(chosen.begin(), chosen.end(), column) != chosen.end())
      throw column_choice_error("--columns: column " + quoted(names[column]) + " chosen twice");
    chosen.push_back(column);
  }
  return chosen;
}

}  // namespace

items_read read_items(csv_reader& reader, const item_read_options& o) {
  std::vector<csv_field> fields;
  if (!reader.next(fields)) throw input_error({1, 1}, "empty input");

  std::vector<std::string> all_names(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string_view name = o.header ? trimmed(fields[k]) : std::string_view();
    // Appended, not "V" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that.
    all_names[k] = name.empty() ? std::string("V").append(std::to_string(k + 1)) : std::string(name);
  }
  const std::size_t width = fields.size();
  const std::vector<std::size_t> chosen = chosen_columns(all_names, o.columns);

  items_read out;
  for (const std::size_t k : chosen) out.names.push_back(all_names[k]);
  std::vector<column_state> columns(chosen.size());
  std::vector<one_byte_values> fast(chosen.size());
  std::vector<std::int8_t> row(chosen.size());
  binary_data_builder builder(chosen.size());

  bool have_row = !o.header;  // without a header the first record is data
  const char* const width_owner = o.header ? "the header" : "the first row";
  while (have_row || reader.next(fields)) {
    have_row = false;
    if (fields.size() != width) {
      const text_position at = fields.size() > width ? fields[width].start : reader.record_end();
      throw input_error(at, "row has " + std::to_string(fields.size()) +
                                (fields.size() == 1 ? " field, " : " fields, ") + width_owner +
                                " " + std::to_string(width));
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const csv_field& f = fields[chosen[k]];
      if (f.text.size() == 1) {
        // 0 and 1 come in no order a branch could predict: one test for
        // both.  A space is never a column's value (values are trimmed), so
        // " " goes on to code_of.
        // Summed, not or-ed: g++ would otherwise test the two one after
        // the other, and the first test mispredicts half the time.
        const int byte = static_cast<unsigned char>(f.text[0]);
        const int second = byte == fast[k].value[1];
        row[k] = static_cast<std::int8_t>(second);
        if (second + (byte == fast[k].value[0]) != 0) continue;
      } else if (f.text.empty()) {
        row[k] = -1;
        continue;
      }
      row[k] = code_of(columns[k], fast[k], f, out.names[k], o.missing);
    }
    builder.add(row.data());
    if (++out.rows % kProgressRows == 0 && o.progress &&
        !o.progress(out.rows, reader.bytes_read()))
      throw reading_stopped();
  }
  if (out.rows == 0) throw input_error(reader.record_end(), "empty input: no data rows");

  out.data = builder.finish();
  out.values.resize(chosen.size());
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    column_state& c = columns[k];
    item_values& v = out.values[k];
    v.distinct = c.distinct;
    if (c.distinct > 0) v.zero = c.value[0].text;
    if (c.distinct < 2) continue;
    const seen_value &first = c.value[0], &second = c.value[1];
    const bool reversed = first.numeric && second.numeric ? second.number < first.number
                                                          : second.text < first.text;
    v.one = second.text;
    if (reversed) {
      std::swap(v.zero, v.one);
      out.data.reverse(k);
    }
  }
  return out;
}

}  // namespace tetrachoric
