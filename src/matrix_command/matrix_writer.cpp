// Writing the matrix and the long table.
#include "matrix_command/matrix_writer.h"

#include <charconv>
#include <cmath>

namespace tetrachoric {
namespace {

void put_number(output_file& out, double x) {
  if (std::isnan(x)) {
    out.write("NA");
    return;
  }
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  out.write(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void put_count(output_file& out, std::uint64_t x) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, x);
  out.write(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void put_name(output_file& out, char delimiter, const std::string& name) {
  const bool quote = name.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string::npos ||
                     (!name.empty() && (name.front() == ' ' || name.back() == ' '));
  if (!quote) {
    out.write(name);
    return;
  }
  out.put('"');
  for (const char c : name) {
    if (c == '"') out.put('"');
    out.put(c);
  }
  out.put('"');
}

}  // namespace

void write_square(output_file& out, char delimiter, const std::vector<std::string>& names,
                  const std::vector<double>& per_pair, const char* diagonal,
                  const write_poll& poll) {
  const std::size_t m = names.size();
  for (std::size_t j = 0; j < m; ++j) {
    out.put(delimiter);
    put_name(out, delimiter, names[j]);
  }
  out.put('\n');
  for (std::size_t i = 0; i < m; ++i) {
    if (poll) poll();
    put_name(out, delimiter, names[i]);
    for (std::size_t j = 0; j < m; ++j) {
      out.put(delimiter);
      if (i == j)
        out.write(diagonal);
      else
        put_number(out, per_pair[i < j ? pair_index(m, i, j) : pair_index(m, j, i)]);
    }
    out.put('\n');
  }
}

void write_long(output_file& out, char delimiter, const std::vector<std::string>& names,
                const pair_counts& counts, const matrix_result& m, const write_poll& poll) {
  static const char* const kColumns[] = {
      "item_1", "item_2",  "n",          "a",       "b",           "c",
      "d",      "r",       "se",         "se_at_zero", "p_value", "threshold_1",
      "threshold_2", "method", "state"};
  const bool smoothed = !m.r_smoothed.empty();
  bool first = true;
  for (const char* column : kColumns) {
    if (!first) out.put(delimiter);
    first = false;
    out.write(column);
  }
  if (smoothed) {
    out.put(delimiter);
    out.write("r_smoothed");
  }
  out.put('\n');
  const std::size_t items = names.size();
  std::size_t p = 0;
  for (std::size_t i = 0; i < items; ++i) {
    if (poll) poll();
    for (std::size_t j = i + 1; j < items; ++j, ++p) {
      const cell_counts& c = counts.cells[p];
      put_name(out, delimiter, names[i]);
      out.put(delimiter);
      put_name(out, delimiter, names[j]);
      for (const std::uint64_t x : {c.n(), c.a, c.b, c.c, c.d}) {
        out.put(delimiter);
        put_count(out, x);
      }
      for (const double x : {m.r[p], m.se[p], m.se_at_zero[p], m.p_value[p], m.threshold_1[p],
                             m.threshold_2[p]}) {
        out.put(delimiter);
        put_number(out, x);
      }
      out.put(delimiter);
      out.write(m.state[p] == status::ok ? to_string(m.how[p]) : "NA");
      out.put(delimiter);
      out.write(to_string(m.state[p]));
      if (smoothed) {
        out.put(delimiter);
        put_number(out, m.r_smoothed[p]);
      }
      out.put('\n');
    }
  }
}

}  // namespace tetrachoric
