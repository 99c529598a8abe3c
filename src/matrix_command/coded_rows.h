// The coded rows of the items read so far.  While every item is binary
// they are packed as they come: a row at a time while the first records are
// read one by one, then a block's rows at once, packed on the reading's
// threads.  Once an item has a third category (keep_codes()), the rows are
// kept as codes, for their categories to be put in order at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tetrachoric/matrix.hpp>
#include <vector>

namespace tetrachoric::inline v2 {

class coded_rows {
 public:
  coded_rows(std::size_t items, unsigned threads);

  // One row of items() codes (0, 1 or -1; any category once keeping codes).
  void add(const std::int8_t* row);
  // Room for `count` more rows, row-major, to be filled before the next
  // call; the rows added one by one before must be a multiple of 64.
  std::int8_t* extend(std::size_t count);
  // Packs every whole 64 rows given to extend() so far (on the calling
  // thread's arena).
  void pack_staged();

  // From now on every row is kept as its codes, those packed so far too.
  void keep_codes();
  bool keeps_codes() const noexcept { return keeping_; }

  std::size_t rows() const noexcept { return rows_; }
  std::size_t items() const noexcept { return items_; }
  unsigned threads() const noexcept { return threads_; }
  // Every row; the store is left empty.
  binary_data finish();
  // Every row's codes, row-major, when keeping codes; the store is left empty.
  std::vector<std::int8_t> finish_codes();

 private:
  bool keeping_ = false;
  std::size_t items_, rows_ = 0;
  unsigned threads_;
  binary_data_builder builder_;
  std::vector<binary_data> parts_;   // each a multiple of 64 respondents but the last
  std::vector<std::int8_t> staged_;  // rows not yet packed
};

}  // namespace tetrachoric
