// Reading in blocks.  A block is cut into pieces at record boundaries,
// found by the parity of the quotes before a line feed (in RFC 4180 text
// every quote opens, closes or doubles, so a line feed after an even number
// of them ends a record).  Each piece is scanned in place and coded on its
// own, with its own first-seen values, and the pieces are then taken in
// order: their values are merged into the columns' and their codes
// renumbered to match.  A piece with a fault, or with a value its column
// cannot take, is read again in order with the columns' values, which
// reports the first fault exactly where reading the whole input one record
// at a time would: the cuts before a fault are always true boundaries.
#include "matrix_command/block_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <vector>

namespace tetrachoric::inline v2 {
namespace {

// Codes the records of `bytes`, which begin on `line`, appending to codes.
void code_records(std::string_view bytes, std::size_t line, char delimiter, record_coder& coder,
                  std::size_t items, std::vector<std::int8_t>& codes, std::size_t& rows) {
  record_scanner scanner(delimiter);
  std::vector<csv_field> fields;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (scanner.next(at, left, true, line, fields) == record_scanner::scan::record) {
    codes.resize(codes.size() + items);
    coder.code(fields, scanner.record_end(), codes.data() + codes.size() - items);
    ++rows;
    at += scanner.consumed();
    left -= scanner.consumed();
    line = scanner.next_line();
  }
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

// A piece of a block: whole records.
struct alignas(64) piece {  // on cache lines of its own: its thread writes it for every record
  std::string_view bytes;
  std::size_t lines = 0;                // the line feeds in it
  std::unique_ptr<record_coder> coder;  // its own values
  std::vector<std::int8_t> codes;       // rows by chosen columns
  std::size_t rows = 0;
  bool failed = false;
  renumbering renumber;  // its codes' codes in the columns
};

}  // namespace

void read_blocks(csv_reader& reader, record_coder& coder, const record_layout& layout,
                 const block_options& o, coded_rows& rows) {
  const std::size_t m = layout.names.size();
  const char delimiter = reader.delimiter();
  const std::string_view ahead = reader.unread();
  std::size_t block_bytes = std::max(o.block_bytes, ahead.size());
  std::unique_ptr<char[]> block(new char[block_bytes]);
  std::memcpy(block.get(), ahead.data(), ahead.size());
  std::size_t used = ahead.size(), line = reader.line(), bytes = reader.bytes_read();
  bool at_end = false;
  tbb::task_arena arena(o.threads == 0 ? tbb::task_arena::automatic : static_cast<int>(o.threads));
  std::vector<piece> pieces;
  std::vector<std::size_t> first_row;  // of each piece's rows in a run of pieces
  std::vector<std::int8_t> again;      // the codes of a piece read again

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
          p.coder = std::make_unique<record_coder>(layout);
        try {
          code_records(p.bytes, line, delimiter, *p.coder, m, p.codes, p.rows);
        } catch (const input_error&) {
          p.failed = true;
        }
      });
    });

    // In order: a run of pieces whose values merge has its codes renumbered
    // into the rows, in parallel; a piece that cannot be merged is read
    // again with the columns' values.
    first_row.resize(pieces.size());
    for (std::size_t k = 0; k < pieces.size();) {
      std::size_t good = k, run_rows = 0;
      while (good < pieces.size() && !pieces[good].failed &&
             coder.merge(*pieces[good].coder, pieces[good].renumber)) {
        first_row[good] = run_rows;
        run_rows += pieces[good].rows;
        ++good;
      }
      if (coder.widest() > 2) rows.keep_codes();
      std::int8_t* const run = rows.extend(run_rows);
      arena.execute([&] {
        tbb::parallel_for(k, good, [&](std::size_t q) {
          const piece& p = pieces[q];
          std::int8_t* to = run + first_row[q] * m;
          for (std::size_t r = 0; r < p.rows; ++r)
            for (std::size_t c = 0; c < m; ++c)
              to[r * m + c] = p.renumber[c][static_cast<std::size_t>(p.codes[r * m + c] + 1)];
        });
      });
      for (std::size_t q = k; q < good; ++q) line += pieces[q].lines;
      if (good == pieces.size()) break;
      // This throws the fault, where reading one record at a time would.
      again.clear();
      std::size_t again_rows = 0;
      code_records(pieces[good].bytes, line, delimiter, coder, m, again, again_rows);
      if (coder.widest() > 2) rows.keep_codes();
      if (again_rows > 0) std::memcpy(rows.extend(again_rows), again.data(), again.size());
      line += pieces[good].lines;
      k = good + 1;
    }

    // Every whole 64 rows so far are packed now.
    arena.execute([&] { rows.pack_staged(); });

    bytes += end;
    std::memmove(block.get(), block.get() + end, used - end);
    used -= end;
    if (o.progress) o.progress(rows.rows(), bytes);
  }
}

}  // namespace tetrachoric
