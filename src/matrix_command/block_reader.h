// The bulk of an input, read in parallel: a block at a time, each block
// cut at record boundaries into pieces coded on their own.
#pragma once

#include <cstddef>
#include <functional>

#include "matrix_command/coded_rows.h"
#include "matrix_command/csv_reader.h"
#include "matrix_command/record_coder.h"

namespace tetrachoric::inline v2 {

struct block_options {
  // Blocks of about block_bytes, pieces of about piece_bytes (0: enough to
  // share among the threads), on `threads` threads (0: every core).  The
  // result is the same whatever the sizes: small ones are for tests.
  std::size_t block_bytes = std::size_t{8} << 20, piece_bytes = 0;
  unsigned threads = 0;
  // Called after each block with the rows and bytes read so far; it may
  // throw to stop the reading.
  std::function<void(std::size_t rows, std::size_t bytes)> progress;
};

// Reads every record after the reader's last one into `rows`, coded by
// `coder` as reading them one at a time would: the same codes, or the
// same first fault (input_error) at the same place.
void read_blocks(csv_reader& reader, record_coder& coder, const record_layout& layout,
                 const block_options& o, coded_rows& rows);

}  // namespace tetrachoric
