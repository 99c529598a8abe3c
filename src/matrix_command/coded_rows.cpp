// Packed parts are joined at the end word by word: every part but the last
// holds a multiple of 64 respondents, so that their words follow one
// another.
#include "matrix_command/coded_rows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace tetrachoric::inline v2 {
namespace {

// Parts of 128 and 70 respondents fill words 0-1 and 2-3 of each item's sets. A part that is not a
// multiple of 64 anywhere but last would shift all rows after it.
binary_data joined(const std::vector<binary_data>& parts, std::size_t items) {
  std::size_t respondents = 0;
  for (const binary_data& part : parts) respondents += part.respondents();
  binary_data data(respondents, items);
  // Each task writes only its own item's bit sets, so the tasks need no locking.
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

}  // namespace

coded_rows::coded_rows(std::size_t items, unsigned threads)
    : items_(items), threads_(threads), builder_(items) {}

// While packing, these rows must come before any given to extend(), because finish() puts the
// builder's rows ahead of the staged ones.
void coded_rows::add(const std::int8_t* row) {
  if (keeping_)
    staged_.insert(staged_.end(), row, row + items_);
  else
    builder_.add(row);
  ++rows_;
}

// The pointer leads into staged_, so anything that grows, packs or converts the store invalidates
// it. The rows count at once, and unfilled ones would read as code 0.
std::int8_t* coded_rows::extend(std::size_t count) {
  if (!keeping_ && builder_.respondents() > 0) {
    if (builder_.respondents() % 64 != 0)
      throw std::logic_error("coded_rows: rows added one by one not a multiple of 64");
    parts_.push_back(builder_.finish());
  }
  const std::size_t used = staged_.size();
  staged_.resize(used + count * items_);
  rows_ += count;
  return staged_.data() + used;
}

void coded_rows::pack_staged() {
  if (keeping_) return;
  const std::size_t staged_rows = items_ == 0 ? 0 : staged_.size() / items_;
  // Of 200 staged rows, 192 are packed and 8 wait for the next block, which keeps this part
  // joinable.
  const std::size_t packed = staged_rows / 64 * 64;
  if (packed == 0) return;
  parts_.push_back(pack(staged_.data(), row_major<std::int8_t>(packed, items_), -1, threads_));
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(packed * items_));
}

void coded_rows::keep_codes() {
  if (keeping_) return;
  keeping_ = true;
  // The builder may hold an odd number of rows here, as the parts are unpacked by row count below
  // and not joined by words.
  if (builder_.respondents() > 0) parts_.push_back(builder_.finish());
  std::size_t packed = 0;
  // packed plus the staged rows equals rows_, so the two copies fill `codes` exactly.
  for (const binary_data& part : parts_) packed += part.respondents();
  // The packed rows first, then those staged after them.
  std::vector<std::int8_t> codes(rows_ * items_);
  std::copy(staged_.begin(), staged_.end(), codes.begin() + static_cast<std::ptrdiff_t>(packed * items_));
  const std::size_t m = items_;
  tbb::task_arena arena(threads_ == 0 ? tbb::task_arena::automatic : static_cast<int>(threads_));
  arena.execute([&] {
    // Bit sets are stored per item, so each task unpacks one column and writes bytes no other task
    // touches.
    tbb::parallel_for(std::size_t{0}, m, [&](std::size_t i) {
      std::size_t first = 0;
      for (const binary_data& part : parts_) {
        const std::uint64_t* ones = part.ones(i);
        const std::uint64_t* present = part.present(i);
        for (std::size_t r = 0; r < part.respondents(); ++r) {
          // Row 70 of a part is bit 6 of word 1. The present bit is tested first, so an absent
          // answer gives -1 whatever its ones bit.
          const std::uint64_t bit = std::uint64_t{1} << (r % 64);
          codes[(first + r) * m + i] = (present[r / 64] & bit) == 0 ? std::int8_t{-1}
                                       : (ones[r / 64] & bit) != 0  ? std::int8_t{1}
                                                                   : std::int8_t{0};
        }
        first += part.respondents();
      }
    });
  });
  parts_.clear();
  staged_ = std::move(codes);
}

// Converts first, so it also works when every row so far was packed. The store goes on keeping
// codes afterwards.
std::vector<std::int8_t> coded_rows::finish_codes() {
  keep_codes();
  rows_ = 0;
  return std::move(staged_);
}

binary_data coded_rows::finish() {
  if (builder_.respondents() > 0) parts_.push_back(builder_.finish());
  binary_data data;
  // joined() takes no thread count, so running it in this arena is what holds it to threads_.
  tbb::task_arena arena(threads_ == 0 ? tbb::task_arena::automatic : static_cast<int>(threads_));
  arena.execute([&] {
    const std::size_t staged_rows = items_ == 0 ? 0 : staged_.size() / items_;
    // The leftover rows go in last, the one place where a part may end within a word.
    if (staged_rows > 0)
      parts_.push_back(pack(staged_.data(), row_major<std::int8_t>(staged_rows, items_), -1, threads_));
    // A single part is moved without copying; with no parts at all, joined() gives data of 0
    // respondents.
    data = parts_.size() == 1 ? std::move(parts_[0]) : joined(parts_, items_);
  });
  staged_.clear();
  parts_.clear();
  rows_ = 0;
  return data;
}

}  // namespace tetrachoric
