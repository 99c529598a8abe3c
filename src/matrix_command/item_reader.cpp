// Reading items: the header, the chosen columns, then the records: the
// first megabyte one record at a time (most inputs end there, and the
// threads start meanwhile), the rest in blocks read in parallel
// (block_reader.h).  Both code through one record_coder, so a column's
// categories are those of the whole input, numbered as first seen; they are
// put in the rule's order once every row is read.
#include "matrix_command/item_reader.h"

#include <algorithm>
#include <charconv>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tetrachoric/coding.hpp>

#include "matrix_command/block_reader.h"
#include "matrix_command/coded_rows.h"
#include "matrix_command/message_text.h"
#include "matrix_command/record_coder.h"

namespace tetrachoric::inline v2 {
namespace {

// Turns delimited text into the packed data the estimators take. The first record fixes the width
// and the names; the column choice and the level rules are settled from them before any data row
// is coded. While reading, each value is coded by the order in which its column first showed it,
// and only at the end are those codes mapped to their final ranks. The coder and the row store are
// shared by the serial and the block reading, so the ranking must come after both.
constexpr std::size_t kProgressRows = 4096;

// The header's names, or V1, V2, ... without one.  Two columns of one name
// are a fault.
std::vector<std::string> column_names(const std::vector<csv_field>& fields, bool header) {
  std::vector<std::string> names(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // An empty header cell falls back to its position too: "a,,c" gives a, V2, c. The fallback can
    // collide with a real name: "V2," names both columns V2 and is refused below.
    const std::string_view name = header ? trimmed(fields[k]) : std::string_view();
    // Appended, not "V" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that.
    names[k] = name.empty() ? std::string("V").append(std::to_string(k + 1)) : std::string(name);
  }
  if (const auto [first, second] = duplicate_name(names); second < names.size())
    throw input_error(fields[second].start, "column name " + shown_text(names[second]) +
                                                " of column " + std::to_string(second + 1) +
                                                " is also that of column " +
                                                std::to_string(first + 1));
  return names;
}

// Returns indices from 0 in the order of the entries, not of the file. A name wins over a
// position: with a header "2,x", the entry "2" is the first column.
std::vector<std::size_t> chosen_columns(const std::vector<std::string>& names,
                                        const std::vector<std::string>& choice) {
  std::vector<std::size_t> chosen;
  if (choice.empty()) {
    for (std::size_t k = 0; k < names.size(); ++k) chosen.push_back(k);
    return chosen;
  }
  for (const std::string& entry : choice) {
    // One past the last index stands for "not found" until a name or a position matches.
    std::size_t column = names.size();
    const auto named = std::find(names.begin(), names.end(), entry);
    if (named != names.end()) {
      column = static_cast<std::size_t>(named - names.begin());
    } else {
      std::size_t position = 0;
      const auto [stop, error] =
          std::from_chars(entry.data(), entry.data() + entry.size(), position);
      // The whole entry must be a number in range: "2x", "0", "+1" and a number too large for
      // size_t all leave the column unfound.
      if (error == std::errc() && stop == entry.data() + entry.size() && position >= 1 &&
          position <= names.size())
        column = position - 1;
    }
    if (column == names.size())
      throw column_choice_error("--columns: no column named or numbered " + shown_text(entry));
    // Compared by index, so one column given once by name and once by position is caught as well.
    if (std::find(chosen.begin(), chosen.end(), column) != chosen.end())
      throw column_choice_error("--columns: column " + shown_text(names[column]) + " chosen twice");
    chosen.push_back(column);
  }
  return chosen;
}

// The rules of the chosen columns.
std::vector<column_rule> column_rules(const item_read_options& o,
                                      const std::vector<std::string>& all_names,
                                      const std::vector<std::string>& chosen_names) {
  column_rule plain;
  plain.binary = o.binary;
  plain.max_categories = o.binary ? 2 : o.max_categories;
  std::vector<column_rule> rules(chosen_names.size(), plain);
  std::vector<std::string> declared;
  for (const auto& [name, values] : o.levels) {
    // Looked up among all names, not just the chosen ones: levels for a column left out by
    // --columns are accepted and then skipped, while a misspelt name is still a fault.
    if (std::find(all_names.begin(), all_names.end(), name) == all_names.end())
      throw column_choice_error("--levels: no column named " + shown_text(name));
    if (std::find(declared.begin(), declared.end(), name) != declared.end())
      throw column_choice_error("--levels: column " + shown_text(name) + " given twice");
    declared.push_back(name);
    const auto chosen = std::find(chosen_names.begin(), chosen_names.end(), name);
    if (chosen == chosen_names.end()) continue;
    column_rule& rule = rules[static_cast<std::size_t>(chosen - chosen_names.begin())];
    for (const std::string& v : values) {
      level l = text_level(v);
      for (const level& d : rule.declared)
        if (same_level(d, l))
          throw column_choice_error("--levels: value " + shown_text(v) + " of column " +
                                    shown_text(name) + " given twice");
      rule.declared.push_back(std::move(l));
    }
    // Declared levels are held to kMostCategories, not to max_categories, which may be smaller.
    if (rule.declared.size() > (o.binary ? 2 : kMostCategories))
      throw column_choice_error("--levels: column " + shown_text(name) + " has more than " +
                                (o.binary ? std::string("two levels with --binary")
                                          : std::to_string(kMostCategories) + " levels"));
  }
  return rules;
}

// Each column's categories in the rule's order, and the data to match.
void order_categories(items_read& out, const record_coder& coder, const record_layout& layout,
                      coded_rows& rows) {
  // ranks[k][v] is the final place of the value column k showed v-th. If "1" came before "0", the
  // ranks are {1, 0}, and the texts are stored as "0", "1".
  const std::size_t m = out.names.size();
  out.values.resize(m);
  std::vector<std::vector<std::size_t>> ranks(m);
  for (std::size_t k = 0; k < m; ++k) {
    const column_values& c = coder.columns()[k];
    ranks[k] = category_ranks(c, layout.rules[k]);
    std::vector<std::string>& texts = out.values[k].categories;
    texts.resize(c.value.size());
    for (std::size_t v = 0; v < c.value.size(); ++v) texts[ranks[k][v]] = c.value[v].text;
  }
  if (!rows.keeps_codes()) {
    out.data = rows.finish();
    // Two categories have only two orders, so a first value of rank 1 means that the column's
    // responses are exactly swapped.
    for (std::size_t k = 0; k < m; ++k)
      if (ranks[k].size() == 2 && ranks[k][0] == 1) out.data.reverse(k);
    return;
  }
  out.ordinal = true;
  std::vector<std::int8_t> codes = rows.finish_codes();
  renumbering to(m);
  std::vector<int> categories(m);
  for (std::size_t k = 0; k < m; ++k) {
    // The table is indexed by code + 1, so that missing, -1, falls on entry 0 and stays -1. Values
    // first seen as 2, 0, 1 have ranks {2, 0, 1} and the table {-1, 2, 0, 1}: code 0 becomes 2.
    to[k][0] = -1;
    for (std::size_t v = 0; v < ranks[k].size(); ++v) to[k][v + 1] = static_cast<std::int8_t>(ranks[k][v]);
    categories[k] = static_cast<int>(std::max<std::size_t>(ranks[k].size(), 2));
  }
  // On the reading's threads, unless the data are small enough that
  // waking the threads would cost more than the work.
  constexpr std::size_t kParallelCodes = std::size_t{1} << 22;
  // With 100 items, 41,943 rows are still renumbered on one thread and 41,944 are not.
  const unsigned threads = codes.size() < kParallelCodes ? 1 : rows.threads();
  // Each call rewrites one row in place and only reads the tables, so rows can be done in any
  // order or at once.
  auto renumber = [&](std::size_t r) {
    std::int8_t* row = codes.data() + r * m;
    for (std::size_t k = 0; k < m; ++k) row[k] = to[k][static_cast<std::size_t>(row[k] + 1)];
  };
  if (threads == 1) {
    for (std::size_t r = 0; r < out.rows; ++r) renumber(r);
  } else {
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads));
    arena.execute([&] { tbb::parallel_for(std::size_t{0}, out.rows, renumber); });
  }
  out.ordinal_items = pack_ordinal(codes.data(), row_major<std::int8_t>(out.rows, m),
                                   std::move(categories), threads);
}

}  // namespace

items_read read_items(csv_reader& reader, const item_read_options& o) {
  std::vector<csv_field> fields;
  if (!reader.next(fields)) throw input_error({1, 1}, "empty input");

  const std::vector<std::string> all_names = column_names(fields, o.header);
  record_layout layout;
  layout.chosen = chosen_columns(all_names, o.columns);
  for (const std::size_t k : layout.chosen) layout.names.push_back(all_names[k]);
  layout.width = fields.size();
  layout.width_owner = o.header ? "the header" : "the first row";
  layout.missing = o.missing;
  layout.rules = column_rules(o, all_names, layout.names);
  const std::size_t m = layout.names.size();

  items_read out;
  out.names = layout.names;
  // Taken now, because the reader's record end moves with each further record.
  out.header_end = reader.record_end();
  record_coder coder(layout);
  coded_rows rows(m, o.threads);

  // One record at a time, up to a multiple of 64 rows past serial_bytes.
  std::vector<std::int8_t> row(m);
  auto add = [&] {
    coder.code(fields, reader.record_end(), row.data());
    // Done before the row is added: a row that brings a third category must find the store already
    // keeping codes.
    if (coder.widest() > 2) rows.keep_codes();
    rows.add(row.data());
  };
  if (!o.header) add();  // without a header the first record is data
  bool more = true;
  // The size test comes first, so that no record is fetched and then dropped when the serial part
  // ends; `more` is false only at the end of the input. If serial_bytes is passed at row 1000,
  // reading goes on to row 1024.
  while ((reader.bytes_read() < o.serial_bytes || rows.rows() % 64 != 0) &&
         (more = reader.next(fields))) {
    add();
    if (rows.rows() % kProgressRows == 0 && o.progress &&
        !o.progress(rows.rows(), reader.bytes_read()))
      throw reading_stopped();
  }
  if (more) {
    block_options blocks;
    blocks.block_bytes = o.block_bytes;
    blocks.piece_bytes = o.piece_bytes;
    blocks.threads = o.threads;
    // Set only when the caller gave a callback, since calling an empty std::function throws.
    if (o.progress)
      blocks.progress = [&](std::size_t n, std::size_t bytes) {
        if (!o.progress(n, bytes)) throw reading_stopped();
      };
    read_blocks(reader, coder, layout, blocks, rows);
  }

  // Set before the ordering, which takes the number of rows to renumber and pack from it.
  out.rows = rows.rows();
  if (out.rows == 0) throw input_error(out.header_end, "empty input: no data rows");
  order_categories(out, coder, layout, rows);
  return out;
}

}  // namespace tetrachoric
