// Reading dichotomous items: the header, the chosen columns, and each
// column's two values.  A column's responses are coded in the order its
// values first appear; once every row is read, a column whose first value
// is the higher one has its responses exchanged.
//
// A record on one line without quotes, nearly every one, is split at its
// delimiters by the coder itself; any other goes through csv_reader's
// fields.  The first megabyte is read one record at a time, the rest in
// blocks (the threads start meanwhile, and most inputs end sooner).  A block
// is cut into pieces at record boundaries, found by the parity of the quotes
// before a line feed (in RFC 4180 text every quote opens, closes or doubles,
// so a line feed after an even number of them ends a record).  Each piece is
// coded on its own, with its own first-seen values, and the pieces are then
// taken in order: their values are merged into the columns' and their codes
// renumbered to match.  A piece with a fault, or with a value that would be
// a column's third, is read again in order with the columns' values, which
// reports the first fault exactly where reading the whole input one record
// at a time would: the cuts before a fault are always true boundaries.
#include "matrix_command/item_reader.h"

#include "matrix_command/message_text.h"
#include <tetrachoric/coding.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace tetrachoric::inline v2 {
namespace {

constexpr std::size_t kProgressRows = 4096;

inline std::string_view trimmed(const csv_field& f) {
  std::string_view t = f.text;
  if (f.quoted) return t;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

std::string quoted(std::string_view text) { return shown_text(text); }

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

struct column_state {
  level value[2];
  std::size_t distinct = 0;
};

// The one-byte values of a column (-1 for none), for the fast path of the
// usual 0/1 data: four bytes a column keep a whole row's in L1.
struct one_byte_values {
  std::int16_t value[2] = {-1, -1};
};

bool is_missing(std::string_view t, const std::vector<std::string>& extra) {
  if (is_missing_text(t)) return true;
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
    if (same(c.value[k], t)) return static_cast<std::int8_t>(k);
  if (c.distinct == 2)
    throw input_error(f.start, "third distinct value " + quoted(t) + " in column " +
                                   quoted(name) + ", which has " + quoted(c.value[0].text) +
                                   " and " + quoted(c.value[1].text));
  c.value[c.distinct] = text_level(t);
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

// Codes records: the width check and each chosen column's values.
class record_coder {
 public:
  record_coder(const std::vector<std::string>& names, const std::vector<std::size_t>& chosen,
               std::size_t width, const char* width_owner, const std::vector<std::string>& missing)
      : names_(names),
        chosen_(chosen),
        width_(width),
        width_owner_(width_owner),
        missing_(missing),
        columns_(chosen.size()),
        fast_(chosen.size()),
        slot_(width, -1) {
    for (std::size_t k = 0; k < chosen.size(); ++k) slot_[chosen[k]] = static_cast<std::ptrdiff_t>(k);
  }

  // The record's chosen fields into row[0, chosen.size()).
  void code(const std::vector<csv_field>& fields, const csv_reader& reader, std::int8_t* row) {
    if (fields.size() != width_) {
      const text_position at = fields.size() > width_ ? fields[width_].start : reader.record_end();
      throw input_error(at, width_fault(fields.size()));
    }
    for (std::size_t k = 0; k < chosen_.size(); ++k) {
      const csv_field& f = fields[chosen_[k]];
      if (f.text.size() == 1) {
        // 0 and 1 come in no order a branch could predict.  Summed, not
        // or-ed: g++ would otherwise test the two one after the other, and
        // the first test mispredicts half the time.  A space is never a
        // column's value (values are trimmed), so " " goes on to code_of.
        const int byte = static_cast<unsigned char>(f.text[0]);
        const int second = byte == fast_[k].value[1];
        row[k] = static_cast<std::int8_t>(second);
        if (second + (byte == fast_[k].value[0]) != 0) continue;
      } else if (f.text.empty()) {
        row[k] = -1;
        continue;
      }
      row[k] = code_of(columns_[k], fast_[k], f, names_[k], missing_);
    }
  }

  // The same for a plain record (csv_reader::next_plain), split here at its
  // delimiters: no field array is written and read back.
  void code_plain(std::string_view record, const csv_reader& reader, std::int8_t* row) {
    const char delimiter = reader.delimiter();
    const char* const begin = record.data();
    const char* const end = begin + record.size();
    std::size_t count = 0;
    for (const char* p = begin;; ++count) {
      const char* q = p;
      if (q + 1 < end && q[1] == delimiter && q[0] != delimiter)
        ++q;  // the usual field of one byte
      else
        while (q < end && *q != delimiter) ++q;
      if (count >= width_) check_width(record, reader);  // throws
      const std::ptrdiff_t k = slot_[count];
      if (k >= 0) {
        const std::size_t size = static_cast<std::size_t>(q - p);
        if (size == 1) {
          // The one-byte test of code(), written out again: shared as a
          // member function, it made the reading twice as slow with g++ 12.
          const int byte = static_cast<unsigned char>(*p);
          const int second = byte == fast_[static_cast<std::size_t>(k)].value[1];
          row[k] = static_cast<std::int8_t>(second);
          if (second + (byte == fast_[static_cast<std::size_t>(k)].value[0]) == 0) code_slow(p, size, record, reader, k, row);
        } else if (size == 0) {
          row[k] = -1;
        } else {
          code_slow(p, size, record, reader, k, row);
        }
      }
      if (q == end) break;
      p = q + 1;
    }
    if (count + 1 != width_) check_width(record, reader);  // throws
  }

  // Forgets every value.
  void reset() {
    columns_.assign(columns_.size(), column_state());
    fast_.assign(fast_.size(), one_byte_values());
  }

  // Takes in the values another coder met, for records after this one's:
  // renumber[k][v + 1] is the code here of that coder's code v in column k.
  // False, and nothing changed, when a column would have a third value.
  bool merge(const record_coder& later, std::vector<std::array<std::int8_t, 3>>& renumber) {
    renumber.assign(columns_.size(), {-1, 0, 1});
    for (int pass = 0; pass < 2; ++pass)  // the first only checks
      for (std::size_t k = 0; k < columns_.size(); ++k) {
        column_state& c = columns_[k];
        std::size_t distinct = c.distinct;
        const column_state& l = later.columns_[k];
        // The usual case, without comparing texts: the same one-byte
        // values, first seen in the same order.
        bool same_bytes = l.distinct <= distinct;
        for (std::size_t v = 0; v < l.distinct && same_bytes; ++v)
          same_bytes = fast_[k].value[v] >= 0 && later.fast_[k].value[v] == fast_[k].value[v];
        if (same_bytes) continue;
        for (std::size_t v = 0; v < l.distinct; ++v) {
          std::size_t g = 0;
          while (g < distinct && !same_level(c.value[g], l.value[v])) ++g;
          if (g == distinct) {
            if (distinct == 2) return false;
            if (pass == 1) {
              c.value[g] = l.value[v];
              if (c.value[g].text.size() == 1)
                fast_[k].value[g] = static_cast<unsigned char>(c.value[g].text[0]);
              c.distinct = g + 1;
            }
            ++distinct;
          }
          renumber[k][v + 1] = static_cast<std::int8_t>(g);
        }
      }
    return true;
  }

  const std::vector<column_state>& columns() const noexcept { return columns_; }

 private:
  std::string width_fault(std::size_t fields) const {
    return "row has " + std::to_string(fields) + (fields == 1 ? " field, " : " fields, ") +
           width_owner_ + " " + std::to_string(width_);
  }
  // A field of a plain record that the one-byte test did not code.  A
  // fault of its value yields to one of the record's width, as in code().
  void code_slow(const char* text, std::size_t size, std::string_view record,
                 const csv_reader& reader, std::ptrdiff_t k, std::int8_t* row) {
    const csv_field f{std::string_view(text, size), false,
                      {reader.record_end().line, static_cast<std::size_t>(text - record.data()) + 1}};
    const auto c = static_cast<std::size_t>(k);
    try {
      row[k] = code_of(columns_[c], fast_[c], f, names_[c], missing_);
    } catch (const input_error&) {
      check_width(record, reader);
      throw;
    }
  }
  // Throws the fault of a plain record without width_ fields: at the
  // first extra field, or at the record's end.
  void check_width(std::string_view record, const csv_reader& reader) const {
    std::size_t fields = 1, extra = 0;
    for (std::size_t p = 0; p < record.size(); ++p)
      if (record[p] == reader.delimiter() && fields++ == width_) extra = p + 1;
    if (fields == width_) return;
    throw input_error(fields > width_ ? text_position{reader.record_end().line, extra + 1}
                                      : reader.record_end(),
                      width_fault(fields));
  }

  const std::vector<std::string>& names_;
  const std::vector<std::size_t>& chosen_;
  std::size_t width_;
  const char* width_owner_;
  const std::vector<std::string>& missing_;
  std::vector<column_state> columns_;
  std::vector<one_byte_values> fast_;
  std::vector<std::ptrdiff_t> slot_;  // by field: its item, or -1 when not chosen
};

// A piece of a block: whole records.
struct alignas(64) piece {  // on cache lines of its own: its thread writes it for every record
  std::string_view bytes;
  std::size_t lines = 0;                // the line feeds in it
  std::unique_ptr<record_coder> coder;  // its own values
  std::vector<std::int8_t> codes;       // rows by chosen columns
  std::size_t rows = 0;
  bool failed = false;
  // By column: the columns' codes for this piece's codes -1, 0 and 1.
  std::vector<std::array<std::int8_t, 3>> renumber;
};

// Codes the next record into row; false at the end of the input.  A plain
// record (one line, no quote) is split by the coder itself, unless `plain`
// is false.
bool code_next(csv_reader& reader, record_coder& coder, std::vector<csv_field>& fields,
               std::int8_t* row, bool plain) {
  std::string_view record;
  switch (plain ? reader.next_plain(record) : csv_reader::peek::general) {
    case csv_reader::peek::plain:
      coder.code_plain(record, reader, row);
      return true;
    case csv_reader::peek::end:
      return false;
    case csv_reader::peek::general:
      break;
  }
  if (!reader.next(fields)) return false;
  coder.code(fields, reader, row);
  return true;
}

// Codes the records of `bytes`, which begin on `line`, appending to codes.
void code_records(std::string_view bytes, std::size_t line, char delimiter, std::size_t width,
                  bool plain, record_coder& coder, std::vector<std::int8_t>& codes,
                  std::size_t& rows) {
  csv_reader reader(
      [bytes, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
      },
      delimiter, std::min<std::size_t>(bytes.size() + 1, std::size_t{64} << 10), line);
  std::vector<csv_field> fields;
  for (;;) {
    codes.resize(codes.size() + width);
    if (!code_next(reader, coder, fields, codes.data() + codes.size() - width, plain)) break;
    ++rows;
  }
  codes.resize(codes.size() - width);
}

// Cuts bytes [0, size) into pieces of about `piece_bytes` at record
// boundaries: the start of each piece, then the end of the last, which
// unless `last` is the block's last boundary (0 when it has none).
std::vector<std::size_t> cut_block(const char* data, std::size_t size, bool last,
                                   std::size_t piece_bytes) {
  std::vector<std::size_t> cuts{0};
  auto line_end = [&](std::size_t from) {  // just after the next line feed, or 0
    const void* hit = from < size ? std::memchr(data + from, '\n', size - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1 : 0;
  };
  std::size_t boundary = 0;
  if (std::memchr(data, '"', size) == nullptr) {
    // No quote, so every line feed ends a record.
    for (std::size_t at = line_end(piece_bytes - 1); at != 0 && at < size;
         at = line_end(at + piece_bytes - 1))
      cuts.push_back(at);
    if (!last) {
      const void* hit = memrchr(data, '\n', size);
      boundary = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1 : 0;
    }
  } else {
    std::size_t quotes = 0;
    for (std::size_t p = 0, end; (end = line_end(p)) != 0; p = end) {
      quotes += static_cast<std::size_t>(std::count(data + p, data + end, '"'));
      if (quotes % 2 != 0) continue;
      boundary = end;
      if (boundary - cuts.back() >= piece_bytes && boundary < size) cuts.push_back(boundary);
    }
  }
  if (last) boundary = size;
  while (cuts.size() > 1 && cuts.back() >= boundary) cuts.pop_back();
  cuts.push_back(boundary);
  return cuts;
}

// Binary data of parts in order, each but the last a multiple of 64
// respondents, so that their words follow one another.
binary_data joined(const std::vector<binary_data>& parts, std::size_t items) {
  std::size_t respondents = 0;
  for (const binary_data& part : parts) respondents += part.respondents();
  binary_data data(respondents, items);
  tbb::parallel_for(std::size_t{0}, items, [&](std::size_t i) {
    std::size_t word = 0;
    for (const binary_data& part : parts) {
      const std::size_t words = (part.respondents() + 63) / 64;
      if (words == 0) continue;  // an empty part has no bit sets at all
      std::memcpy(data.ones(i) + word, part.ones(i), words * sizeof(std::uint64_t));
      std::memcpy(data.present(i) + word, part.present(i), words * sizeof(std::uint64_t));
      word += words;
    }
  });
  return data;
}

// The items once every row is read into `data`: each column's values
// ordered.
items_read finished(items_read& out, const record_coder& coder, binary_data data,
                    text_position first_end) {
  if (out.rows == 0) throw input_error(first_end, "empty input: no data rows");
  const std::size_t m = out.names.size();
  out.data = std::move(data);
  out.values.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    const column_state& c = coder.columns()[k];
    item_values& v = out.values[k];
    v.distinct = c.distinct;
    if (c.distinct > 0) v.zero = c.value[0].text;
    if (c.distinct < 2) continue;
    // The library's order of the two values (no third reaches here).
    const bool reversed = level_ranks({c.value[0], c.value[1]})[0] == 1;
    v.one = c.value[1].text;
    if (reversed) {
      std::swap(v.zero, v.one);
      out.data.reverse(k);
    }
  }
  return std::move(out);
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
  if (const auto [first, second] = duplicate_name(all_names); second < all_names.size())
    throw input_error(fields[second].start, "column name " + quoted(all_names[second]) +
                                                " of column " + std::to_string(second + 1) +
                                                " is also that of column " +
                                                std::to_string(first + 1));
  const std::size_t width = fields.size();
  const std::vector<std::size_t> chosen = chosen_columns(all_names, o.columns);
  const std::size_t m = chosen.size();
  const char* const width_owner = o.header ? "the header" : "the first row";

  items_read out;
  for (const std::size_t k : chosen) out.names.push_back(all_names[k]);
  record_coder coder(out.names, chosen, width, width_owner, o.missing);
  const text_position first_end = reader.record_end();
  out.header_end = first_end;

  // The first records are read one at a time: most inputs end among them,
  // and the threads start meanwhile.  Then, at a multiple of 64 rows, the
  // blocks begin.
  std::vector<binary_data> parts;
  {
    binary_data_builder builder(m);
    std::vector<std::int8_t> row(m);
    bool more = true;
    if (!o.header) {  // without a header the first record is data
      coder.code(fields, reader, row.data());
      builder.add(row.data());
      ++out.rows;
    }
    while ((reader.bytes_read() < o.serial_bytes || out.rows % 64 != 0) &&
           (more = code_next(reader, coder, fields, row.data(), o.plain_records))) {
      builder.add(row.data());
      if (++out.rows % kProgressRows == 0 && o.progress &&
          !o.progress(out.rows, reader.bytes_read()))
        throw reading_stopped();
    }
    parts.push_back(builder.finish());
    if (!more) return finished(out, coder, std::move(parts[0]), first_end);
  }

  // Coded rows not yet packed: after each block fewer than 64, packed with
  // the next block's.
  std::vector<std::int8_t> staged;
  const std::string_view ahead = reader.unread();
  std::size_t block_bytes = std::max(o.block_bytes, ahead.size());
  std::unique_ptr<char[]> block(new char[block_bytes]);
  std::memcpy(block.get(), ahead.data(), ahead.size());
  std::size_t used = ahead.size(), line = reader.line(), bytes = reader.bytes_read();
  bool at_end = false;
  const int threads = o.threads == 0 ? tbb::task_arena::automatic : static_cast<int>(o.threads);
  tbb::task_arena arena(threads);
  std::vector<piece> pieces;
  std::vector<std::size_t> first_row;  // of each piece's rows in `staged`

  while (used > 0 || !at_end) {
    while (!at_end && used < block_bytes) {
      const std::size_t n = reader.input()(block.get() + used, block_bytes - used);
      if (n == 0) at_end = true;
      used += n;
    }
    const std::size_t piece_bytes =
        o.piece_bytes != 0 ? o.piece_bytes
                           : std::clamp<std::size_t>(used / (4 * static_cast<std::size_t>(
                                                                     arena.max_concurrency())),
                                                     std::size_t{16} << 10, std::size_t{1} << 20);
    const std::vector<std::size_t> cuts = cut_block(block.get(), used, at_end, piece_bytes);
    const std::size_t end = cuts.back();
    if (end == 0) {  // a record longer than the block
      std::unique_ptr<char[]> larger(new char[2 * block_bytes]);
      std::memcpy(larger.get(), block.get(), used);
      block = std::move(larger);
      block_bytes *= 2;
      continue;
    }

    // The pieces on their own.  Their lines are counted here and their
    // faults only noted: a piece with a fault is read again below, on its
    // true line.
    pieces.resize(cuts.size() - 1);
    arena.execute([&] {
      tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t k) {
        piece& p = pieces[k];
        p.bytes = std::string_view(block.get() + cuts[k], cuts[k + 1] - cuts[k]);
        p.lines = static_cast<std::size_t>(std::count(p.bytes.begin(), p.bytes.end(), '\n'));
        p.codes.clear();
        p.rows = 0;
        p.failed = false;
        if (p.coder)
          p.coder->reset();
        else
          p.coder = std::make_unique<record_coder>(out.names, chosen, width, width_owner, o.missing);
        try {
          code_records(p.bytes, line, reader.delimiter(), m, o.plain_records, *p.coder, p.codes,
                       p.rows);
        } catch (const input_error&) {
          p.failed = true;
        }
      });
    });

    // In order: a run of pieces whose values merge has its codes renumbered
    // into `staged`, in parallel; a piece that cannot be merged is read
    // again with the columns' values.
    for (std::size_t k = 0; k < pieces.size();) {
      std::size_t good = k, rows = m == 0 ? 0 : staged.size() / m;
      first_row.resize(pieces.size());
      while (good < pieces.size() && !pieces[good].failed &&
             coder.merge(*pieces[good].coder, pieces[good].renumber)) {
        first_row[good] = rows;
        rows += pieces[good].rows;
        ++good;
      }
      staged.resize(rows * m);
      arena.execute([&] {
        tbb::parallel_for(k, good, [&](std::size_t q) {
          const piece& p = pieces[q];
          std::int8_t* to = staged.data() + first_row[q] * m;
          for (std::size_t r = 0; r < p.rows; ++r)
            for (std::size_t c = 0; c < m; ++c)
              to[r * m + c] = p.renumber[c][static_cast<std::size_t>(p.codes[r * m + c] + 1)];
        });
      });
      for (std::size_t q = k; q < good; ++q) {
        out.rows += pieces[q].rows;
        line += pieces[q].lines;
      }
      if (good == pieces.size()) break;
      // This throws the fault, where reading one record at a time would.
      code_records(pieces[good].bytes, line, reader.delimiter(), m, o.plain_records, coder, staged,
                   out.rows);
      line += pieces[good].lines;
      k = good + 1;
    }

    // Every whole 64 rows staged are packed now.
    const std::size_t staged_rows = m == 0 ? 0 : staged.size() / m;
    const std::size_t packed = staged_rows / 64 * 64;
    if (packed > 0) {
      arena.execute([&] { parts.push_back(pack(staged.data(), row_major<std::int8_t>(packed, m), -1, o.threads)); });
      staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(packed * m));
    }

    bytes += end;
    std::memmove(block.get(), block.get() + end, used - end);
    used -= end;
    if (o.progress && !o.progress(out.rows, bytes)) throw reading_stopped();
  }
  binary_data data;
  arena.execute([&] {
    const std::size_t staged_rows = m == 0 ? 0 : staged.size() / m;
    if (staged_rows > 0) parts.push_back(pack(staged.data(), row_major<std::int8_t>(staged_rows, m), -1, o.threads));
    data = joined(parts, m);
  });
  parts.clear();
  return finished(out, coder, std::move(data), first_end);
}

}  // namespace tetrachoric
