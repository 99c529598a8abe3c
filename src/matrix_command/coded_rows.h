// The coded rows of the items read so far, packed as they come: a row at a
// time while the first records are read one by one, then a block's rows at
// once, packed on the reading's threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tetrachoric/matrix.hpp>
#include <vector>

namespace tetrachoric::inline v2 {

class coded_rows {
 public:
  coded_rows(std::size_t items, unsigned threads);

  // One row of items() codes (0, 1 or -1).
  void add(const std::int8_t* row);
  // Room for `count` more rows, row-major, to be filled before the next
  // call; the rows added one by one before must be a multiple of 64.
  std::int8_t* extend(std::size_t count);
  // Packs every whole 64 rows given to extend() so far (on the calling
  // thread's arena).
  void pack_staged();

  std::size_t rows() const noexcept { return rows_; }
  std::size_t items() const noexcept { return items_; }
  // Every row; the store is left empty.
  binary_data finish();

 private:
  std::size_t items_, rows_ = 0;
  unsigned threads_;
  binary_data_builder builder_;
  std::vector<binary_data> parts_;   // each a multiple of 64 respondents but the last
  std::vector<std::int8_t> staged_;  // rows not yet packed
};

}  // namespace tetrachoric
