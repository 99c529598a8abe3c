// libFuzzer target for tetrachoric-matrix's reader: delimited text to
// bit-packed items, from memory.
//
// The first byte chooses the reading: bit 0 TSV, bit 1 no header, bit 2
// "-9" as a further missing value, bits 3 and 4 with the text's length the
// seed of the read sizes, bit 5 binary items only, bit 6 the levels
// a, b, c, 1 declared for a column "x", bit 7 at most 3 categories (else
// 10).  The rest is the text.
//
// Checked: a fault has a position from line 1 and column 1; read whole
// one record at a time, or by reads of varied sizes in blocks cut into
// pieces read in parallel, the text gives the same outcome, bit for bit; a result has one
// name and at most two values per item, every response 0, 1 or missing,
// and pair counts equal to a direct count of its responses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "../fuzz_check.h"
#include "matrix_command/csv_reader.h"
#include "matrix_command/item_reader.h"

namespace {

using namespace tetrachoric;

struct outcome {
  bool ok = false;
  std::string fault;
  text_position where;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> categories;
  std::vector<int> responses;  // respondent by respondent
  std::size_t rows = 0;
};

outcome read(const std::uint8_t* data, std::size_t size, char delimiter,
             const item_read_options& o, unsigned seed) {
  std::size_t at = 0;
  unsigned state = seed;
  csv_reader reader(
      [&](char* buffer, std::size_t room) -> std::size_t {
        std::size_t n = size - at;
        if (state != 0) {
          state = state * 1103515245u + 12345u;
          n = std::min<std::size_t>(n, 1 + (state >> 16) % 40);
        }
        n = std::min(n, room);
        std::memcpy(buffer, data + at, n);
        at += n;
        return n;
      },
      delimiter, 16);
  outcome out;
  try {
    const items_read items = read_items(reader, o);
    out.ok = true;
    out.names = items.names;
    out.rows = items.rows;
    const std::size_t m = items.names.size();
    FUZZ_CHECK(items.values.size() == m);
    const std::size_t most = o.binary ? 2 : o.max_categories;
    bool ordinal = false;
    for (const item_values& v : items.values) {
      out.categories.push_back(v.categories);
      FUZZ_CHECK(v.categories.size() <= std::max<std::size_t>(most, o.levels.empty() ? 0 : 4));
      ordinal = ordinal || v.categories.size() > 2;
    }
    FUZZ_CHECK(items.ordinal == ordinal);
    FUZZ_CHECK((items.ordinal ? items.ordinal_items.items() : items.data.items()) == m);
    FUZZ_CHECK((items.ordinal ? items.ordinal_items.respondents() : items.data.respondents()) ==
               items.rows);
    for (std::size_t r = 0; r < items.rows; ++r)
      for (std::size_t i = 0; i < m; ++i) {
        const int x = items.ordinal ? items.ordinal_items.get(r, i) : items.data.get(r, i);
        FUZZ_CHECK(x >= -1 && x < static_cast<int>(std::max<std::size_t>(items.values[i].categories.size(), 1)));
        out.responses.push_back(x);
      }
    if (m >= 2 && m <= 12) {
      matrix_options single;
      single.threads = 1;
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j) {
          const std::size_t rows = std::max<std::size_t>(items.values[i].categories.size(), 2),
                            cols = std::max<std::size_t>(items.values[j].categories.size(), 2);
          std::vector<std::uint64_t> direct(rows * cols);
          for (std::size_t r = 0; r < items.rows; ++r) {
            const int x = out.responses[r * m + i], y = out.responses[r * m + j];
            if (x >= 0 && y >= 0) ++direct[static_cast<std::size_t>(x) * cols + static_cast<std::size_t>(y)];
          }
          if (items.ordinal) {
            const ordinal_counts counts = count_pairs(items.ordinal_items, single);
            FUZZ_CHECK(std::equal(direct.begin(), direct.end(), counts.table(i, j)));
          } else {
            const cell_counts c = count_pairs(items.data, single)(i, j);
            FUZZ_CHECK((std::vector<std::uint64_t>{c.a, c.b, c.c, c.d}) == direct);
          }
        }
    }
  } catch (const input_error& e) {
    out.fault = e.what();
    out.where = e.position;
    FUZZ_CHECK(e.position.line >= 1 && e.position.column >= 1);
  } catch (const column_choice_error& e) {
    FUZZ_CHECK(!o.levels.empty());  // no column named x
    out.fault = e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char delimiter = (data[0] & 1) != 0 ? '\t' : ',';
  item_read_options o;
  o.header = (data[0] & 2) == 0;
  if ((data[0] & 4) != 0) o.missing = {"-9"};
  o.binary = (data[0] & 32) != 0;
  if ((data[0] & 64) != 0) o.levels = {{"x", {"a", "b", "c", "1"}}};
  if ((data[0] & 128) != 0) o.max_categories = 3;
  const unsigned seed = 1u + ((data[0] >> 3) & 3u) * 64u + static_cast<unsigned>(size % 64);
  ++data;
  --size;

  // Also in blocks cut into pieces read in parallel, of sizes from the seed.
  item_read_options blocks = o;
  blocks.serial_bytes = seed % 4 == 0 ? 0 : seed % 97;
  blocks.block_bytes = 16 + seed % 200;
  blocks.piece_bytes = 1 + seed % 29;
  blocks.threads = 2;
  const outcome pieces = read(data, size, delimiter, blocks, seed);
  item_read_options general = o;  // every record one at a time
  general.serial_bytes = static_cast<std::size_t>(-1);
  const outcome whole = read(data, size, delimiter, general, 0);
  FUZZ_CHECK(pieces.ok == whole.ok);
  FUZZ_CHECK(pieces.fault == whole.fault);
  FUZZ_CHECK(pieces.where.line == whole.where.line && pieces.where.column == whole.where.column);
  FUZZ_CHECK(pieces.names == whole.names);
  FUZZ_CHECK(pieces.categories == whole.categories);
  FUZZ_CHECK(pieces.rows == whole.rows);
  FUZZ_CHECK(pieces.responses == whole.responses);
  return 0;
}
