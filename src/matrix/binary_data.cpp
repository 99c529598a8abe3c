// Bit-packed binary data: construction from arrays of codes and from a
// stream of respondents.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tetrachoric/matrix.hpp>

#include "matrix/parallel_stage.h"
#include "matrix/word_layout.h"

namespace tetrachoric::inline v2 {

// A clear present bit reads as missing, so the zero fill makes every response missing until it is
// set. There is room for two runs of words_ words per item, one for its ones and one for its
// present bits. bits_ is sized from words_, so the class must declare words_ before it.
binary_data::binary_data(std::size_t respondents, std::size_t items)
    : respondents_(respondents),
      items_(items),
      words_(detail::padded_words(respondents)),
      bits_(items * 2 * words_, 0) {}

int binary_data::get(std::size_t respondent, std::size_t item) const {
  if (respondent >= respondents_ || item >= items_) throw std::out_of_range("binary_data::get");
  // Respondent 70 is bit 6 of word 1, as 70 % 64 = 6 and 70 / 64 = 1.
  const std::uint64_t bit = std::uint64_t{1} << (respondent % 64);
  const std::size_t word = respondent / 64;
  // The present bit is tested first, because a clear ones bit alone cannot tell a 0 from a missing
  // response.
  if ((present(item)[word] & bit) == 0) return -1;
  return (ones(item)[word] & bit) != 0 ? 1 : 0;
}

void binary_data::set(std::size_t respondent, std::size_t item, int response) {
  if (respondent >= respondents_ || item >= items_) throw std::out_of_range("binary_data::set");
  if (response < -1 || response > 1) throw std::invalid_argument("binary_data::set: response not 0, 1 or -1");
  const std::uint64_t bit = std::uint64_t{1} << (respondent % 64);
  const std::size_t word = respondent / 64;
  std::uint64_t& one = ones(item)[word];
  std::uint64_t& here = present(item)[word];
  // A 0 and a -1 both clear the ones bit, so a ones bit is set only where the present bit is set
  // too. reverse() needs this to undo itself when called twice.
  one = response == 1 ? one | bit : one & ~bit;
  here = response == -1 ? here & ~bit : here | bit;
}

void binary_data::reverse(std::size_t item) {
  if (item >= items_) throw std::out_of_range("binary_data::reverse");
  std::uint64_t* one = ones(item);
  const std::uint64_t* here = present(item);
  // A missing response has a clear present bit and so stays missing. With present 0111 and ones
  // 0101 the new ones are 0010, and a second call gives 0101 again.
  for (std::size_t w = 0; w < words_; ++w) one[w] = here[w] & ~one[w];
}

namespace {

std::string describe(std::size_t respondent, std::size_t item, double value) {
  std::string text = "code ";
  // The text for a NaN is fixed here because std::to_string may spell it differently from one
  // platform to another.
  text += std::isnan(value) ? std::string("NaN") : std::to_string(value);
  text += " of respondent " + std::to_string(respondent) + " for item " + std::to_string(item) +
          " is neither 0, 1 nor missing";
  return text;
}

// 0 or 1 for a response, -1 for missing, -2 for a bad code.
template <class T, class M>
int classify(T code, M missing) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(code)) return -1;
    // 0 and 1 are matched before the missing code, so a missing code of 0 or 1 has no effect and
    // those values stay responses.
    if (code == T{0}) return 0;
    if (code == T{1}) return 1;
    // Both sides are compared as doubles: a float code of -9 equals a missing code of -9.0, but
    // the float nearest 0.1 does not equal the double 0.1. A missing code of NaN matches nothing
    // here, and NaN codes have already returned.
    if (static_cast<double>(code) == static_cast<double>(missing)) return -1;
    return -2;
  } else {
    if (code == T{0}) return 0;
    if (code == T{1}) return 1;
    // The code is widened before the comparison, so a std::uint8_t code of 255 matches a missing
    // code of 255 and not one of -1. With an empty optional no integer code counts as missing.
    if (missing && static_cast<std::int64_t>(code) == *missing) return -1;
    return -2;
  }
}

template <class T>
T code_at(const T* codes, const code_layout& l, std::size_t respondent, std::size_t item) {
  // The strides count bytes, hence the char pointer, and memcpy reads the value even where it is
  // not aligned for T.
  const char* base = reinterpret_cast<const char*>(codes);
  T value;
  std::memcpy(&value,
              base + static_cast<std::ptrdiff_t>(respondent) * l.respondent_stride +
                  static_cast<std::ptrdiff_t>(item) * l.item_stride,
              sizeof value);
  return value;
}

// Blocks of 64 respondents are packed in parallel: each writes one word of
// every item, so no two blocks share a word.
template <class T, class M>
binary_data pack_codes(const T* codes, const code_layout& l, M missing, unsigned threads) {
  binary_data data(l.respondents, l.items);
  // Empty data returns before the null test, so a null pointer is accepted when there is nothing
  // to read.
  if (l.respondents == 0 || l.items == 0) return data;
  if (codes == nullptr) throw std::invalid_argument("pack: no codes");
  // Rounded up: 130 respondents make 3 blocks, the last of them holding 2.
  const std::size_t blocks = (l.respondents + 63) / 64;
  bool bad = false;
  try {
    // Fewer codes than this (about 0.1 ms of work) are packed on the
    // calling thread: waking the workers would cost more.
    constexpr std::size_t kSerialCodes = std::size_t{1} << 16;
    // Whole blocks are counted: 1000 respondents fill 16, so 60 items give 61440 codes and stay
    // serial, while 64 items give 65536 and do not.
    const bool serial = blocks * 64 * l.items < kSerialCodes;
    detail::parallel_ranges(blocks, serial ? 1 : threads,
                      [&](std::size_t begin, std::size_t end) {
                        // These words belong to one range and collect a block's bits, so that data
                        // is written just once per item and block.
                        std::vector<std::uint64_t> one(l.items), here(l.items);
                        for (std::size_t block = begin; block != end; ++block) {
                          std::fill(one.begin(), one.end(), 0);
                          std::fill(here.begin(), here.end(), 0);
                          const std::size_t first = block * 64;
                          const std::size_t last = std::min(l.respondents, first + 64);
                          for (std::size_t r = first; r < last; ++r) {
                            const std::uint64_t bit = std::uint64_t{1} << (r - first);
                            for (std::size_t i = 0; i < l.items; ++i) {
                              const int response = classify(code_at(codes, l, r, i), missing);
                              // This is only a signal to the catch below. It carries no position,
                              // since another block may hold an earlier bad code.
                              if (response < -1) throw std::range_error("bad code");
                              // A missing response sets neither bit, a 0 only the present bit and
                              // a 1 both.
                              if (response >= 0) here[i] |= bit;
                              if (response == 1) one[i] |= bit;
                            }
                          }
                          for (std::size_t i = 0; i < l.items; ++i) {
                            data.ones(i)[block] = one[i];
                            data.present(i)[block] = here[i];
                          }
                        }
                      });
  } catch (const std::range_error&) {
    bad = true;
  }
  if (bad) {
    // The first bad code in row order, whichever block met one first.
    for (std::size_t r = 0; r < l.respondents; ++r)
      for (std::size_t i = 0; i < l.items; ++i) {
        const T code = code_at(codes, l, r, i);
        // The scan runs on the calling thread, so the respondent and item reported do not depend
        // on the number of threads.
        if (classify(code, missing) < -1) throw bad_code(r, i, static_cast<double>(code));
      }
  }
  return data;
}

}  // namespace

bad_code::bad_code(std::size_t respondent_index, std::size_t item_index, double code)
    : std::invalid_argument(describe(respondent_index, item_index, code)),
      respondent(respondent_index),
      item(item_index),
      value(code) {}

binary_data pack(const std::uint8_t* codes, const code_layout& l, std::optional<std::int64_t> missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}
binary_data pack(const std::int8_t* codes, const code_layout& l, std::optional<std::int64_t> missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}
binary_data pack(const std::int32_t* codes, const code_layout& l, std::optional<std::int64_t> missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}
binary_data pack(const std::int64_t* codes, const code_layout& l, std::optional<std::int64_t> missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}
binary_data pack(const float* codes, const code_layout& l, double missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}
binary_data pack(const double* codes, const code_layout& l, double missing,
                 unsigned threads) {
  return pack_codes(codes, l, missing, threads);
}

// The builder keeps full blocks of 64 respondents as one chunk each (ones
// and present word of every item), so that it never copies what it holds
// while it grows; finish() transposes them into item order, freeing each
// chunk once copied.
binary_data_builder::binary_data_builder(std::size_t items) : items_(items), block_(2 * items, 0) {}

void binary_data_builder::add(const std::int8_t* responses) {
  // The bit of the next respondent within the open block. It stays in 0..63 because a full block
  // is flushed as soon as its 64th respondent is in.
  const unsigned shift = respondents_ % 64;
  bool bad = false;
  std::uint64_t* block = block_.data();
  for (std::size_t i = 0; i < items_; ++i) {
    const std::int8_t response = responses[i];
    bad |= response < -1 || response > 1;
    // Each item has two neighbouring words in the block, ones at 2 * i and present at 2 * i + 1.
    // Bits are only ORed in, so the block must start out as zeros.
    block[2 * i] |= static_cast<std::uint64_t>(response == 1) << shift;
    block[2 * i + 1] |= static_cast<std::uint64_t>(response >= 0) << shift;
  }
  if (bad) {
    // Undo this respondent's bits before refusing it.
    for (std::size_t i = 0; i < 2 * items_; ++i) block[i] &= ~(std::uint64_t{1} << shift);
    // The respondent count has not moved yet, so the next add() takes the same bit and the builder
    // stays usable.
    throw std::invalid_argument("binary_data_builder::add: response not 0, 1 or -1");
  }
  ++respondents_;
  if (respondents_ % 64 == 0) flush_block();
}

void binary_data_builder::flush_block() {
  chunks_.push_back(std::move(block_));
  // A moved-from vector has no guaranteed contents, so the block is rebuilt at full size with
  // zeros.
  block_.assign(2 * items_, 0);
}

binary_data binary_data_builder::finish() {
  // A part-filled block becomes the last chunk: 100 respondents give one full chunk and one with
  // 36 bits in use.
  if (respondents_ % 64 != 0) flush_block();
  binary_data data(respondents_, items_);
  for (std::size_t w = 0; w < chunks_.size(); ++w) {
    for (std::size_t i = 0; i < items_; ++i) {
      // Chunk w holds respondents 64 * w onwards, so it supplies word w of every item.
      data.ones(i)[w] = chunks_[w][2 * i];
      data.present(i)[w] = chunks_[w][2 * i + 1];
    }
    // Swapping with an empty vector releases the chunk's memory at once, which clear() on it need
    // not do.
    std::vector<std::uint64_t>().swap(chunks_[w]);
  }
  chunks_.clear();
  // With the count and the block reset, the builder can take a new set of respondents for the same
  // items.
  respondents_ = 0;
  block_.assign(2 * items_, 0);
  return data;
}

}  // namespace tetrachoric
