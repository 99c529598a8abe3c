// Ordinal data as cumulative bit planes: construction from arrays of codes
// and from a stream of respondents.
//
// A block of 64 respondents is first marked in "equal to k" planes (one OR
// per response, whatever its category), then made cumulative from the top
// category down: at_least(k) = equal(k) | at_least(k + 1).
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tetrachoric/ordinal.hpp>

#include "matrix/parallel_stage.h"
#include "matrix/word_layout.h"

namespace tetrachoric::inline v2 {
namespace {

// Both constructors that take categories call this before plane_offsets(), whose cast to an
// unsigned size relies on positive numbers; who names the caller in the message.
void check_categories(const std::vector<int>& categories, const char* who) {
  for (std::size_t i = 0; i < categories.size(); ++i)
    if (categories[i] < 2 || categories[i] > max_categories)
      throw std::invalid_argument(std::string(who) + ": item " + std::to_string(i) + " has " +
                                  std::to_string(categories[i]) + " categories, not 2 to " +
                                  std::to_string(max_categories));
}

// First word of each item's planes when each plane takes `words` words
// (items + 1 entries).
std::vector<std::size_t> plane_offsets(const std::vector<int>& categories, std::size_t words) {
  // An item of K categories takes K planes: at_least(1) to at_least(K - 1), then present. For
  // categories {2, 4} the offsets are {0, 2, 6} with one word a plane and {0, 16, 48} with eight;
  // the last entry is the total length.
  std::vector<std::size_t> offsets(categories.size() + 1, 0);
  for (std::size_t i = 0; i < categories.size(); ++i)
    offsets[i + 1] = offsets[i] + static_cast<std::size_t>(categories[i]) * words;
  return offsets;
}

// One word of every plane of an item whose block holds "equal to k" marks
// in planes 1 .. K - 1 (at word k - 1) and the present mark (at word K - 1),
// made cumulative in place.
void cumulate(std::uint64_t* planes, int categories) {
  // Going downwards lets each plane pick up the marks already gathered from above. With K = 4 a
  // response of 3 marks planes[2] alone, then spreads to planes[1] and planes[0]. The present word
  // is never read, and for K = 2 the loop does not run.
  for (int k = categories - 2; k >= 1; --k) planes[k - 1] |= planes[k];
}

std::string describe(std::size_t respondent, std::size_t item, double value, int categories) {
  return "code " + std::to_string(value) + " of respondent " + std::to_string(respondent) +
         " for item " + std::to_string(item) + " is neither a category (0 to " +
         std::to_string(categories - 1) + ") nor missing";
}

}  // namespace

// The indices and the code are kept as members beside the message, so that a handler can locate
// the response without parsing text.
bad_code::bad_code(std::size_t respondent_index, std::size_t item_index, double code,
                   int categories)
    : std::invalid_argument(describe(respondent_index, item_index, code, categories)),
      respondent(respondent_index),
      item(item_index),
      value(code) {}

ordinal_data::ordinal_data(std::size_t respondents, std::vector<int> categories)
    : respondents_(respondents),
      words_(detail::padded_words(respondents)),
      categories_(std::move(categories)) {
  // The check comes before the offsets, which size the planes. Zeroed planes mean that every
  // response starts out missing, since the present bits are clear.
  check_categories(categories_, "ordinal_data");
  offsets_ = plane_offsets(categories_, words_);
  bits_.assign(offsets_.back(), 0);
}

std::size_t ordinal_data::respondents() const noexcept { return respondents_; }
std::size_t ordinal_data::items() const noexcept { return categories_.size(); }
int ordinal_data::categories(std::size_t item) const noexcept { return categories_[item]; }
// With no items this is true, as all_of is on an empty range.
bool ordinal_data::binary() const noexcept {
  return std::all_of(categories_.begin(), categories_.end(), [](int k) { return k == 2; });
}
std::size_t ordinal_data::words_per_item() const noexcept { return words_; }

// k runs from 1 to K - 1; category 0 has no plane, as being present already implies it. Neither
// index is checked, and k = K would land on the present plane.
const std::uint64_t* ordinal_data::at_least(std::size_t item, int k) const noexcept {
  return bits_.data() + offsets_[item] + static_cast<std::size_t>(k - 1) * words_;
}
// The present plane is the item's last, found by stepping back one plane from the next item's
// start; this is why offsets_ has one entry more than there are items.
const std::uint64_t* ordinal_data::present(std::size_t item) const noexcept {
  return bits_.data() + offsets_[item + 1] - words_;
}
std::uint64_t* ordinal_data::at_least(std::size_t item, int k) noexcept {
  return bits_.data() + offsets_[item] + static_cast<std::size_t>(k - 1) * words_;
}
std::uint64_t* ordinal_data::present(std::size_t item) noexcept {
  return bits_.data() + offsets_[item + 1] - words_;
}

// Counts the at_least planes that hold the respondent's bit, up to the first clear one, which is
// right only while the planes are cumulative. Respondent 70 is bit 6 of word 1; category 2 of 4
// has planes 1 and 2 set and plane 3 clear.
int ordinal_data::get(std::size_t respondent, std::size_t item) const {
  if (respondent >= respondents_ || item >= items()) throw std::out_of_range("ordinal_data::get");
  const std::uint64_t bit = std::uint64_t{1} << (respondent % 64);
  const std::size_t word = respondent / 64;
  // Missing must be told apart first: a missing response and category 0 both have every at_least
  // bit clear.
  if ((present(item)[word] & bit) == 0) return -1;
  int response = 0;
  while (response + 1 < categories_[item] && (at_least(item, response + 1)[word] & bit) != 0)
    ++response;
  return response;
}

void ordinal_data::set(std::size_t respondent, std::size_t item, int response) {
  if (respondent >= respondents_ || item >= items()) throw std::out_of_range("ordinal_data::set");
  if (response < -1 || response >= categories_[item])
    throw std::invalid_argument("ordinal_data::set: response neither a category nor -1");
  const std::uint64_t bit = std::uint64_t{1} << (respondent % 64);
  const std::size_t word = respondent / 64;
  // Each plane is written, set or cleared, so the old response need not be known and the planes
  // stay cumulative. A response of -1 is below every k and clears them all. The word is shared
  // with 63 other respondents, so threads must not set the same item within one block at once.
  for (int k = 1; k < categories_[item]; ++k) {
    std::uint64_t& plane = at_least(item, k)[word];
    plane = response >= k ? plane | bit : plane & ~bit;
  }
  std::uint64_t& here = present(item)[word];
  here = response == -1 ? here & ~bit : here | bit;
}

// The copy takes whole planes, padding included, so it depends on both classes using the same
// plane length as well as the same order. Empty data skips it, having no first item to point to.
binary_data ordinal_data::to_binary() const {
  if (!binary()) throw std::logic_error("ordinal_data::to_binary: an item has more than two categories");
  binary_data data(respondents_, items());
  // Both lay out each item as its ones, then its present responses.
  if (!bits_.empty()) std::memcpy(data.ones(0), bits_.data(), bits_.size() * sizeof bits_[0]);
  return data;
}

ordinal_data pack_ordinal(const std::int8_t* codes, const code_layout& l,
                          std::vector<int> categories, unsigned threads) {
  if (categories.size() != l.items)
    throw std::invalid_argument("pack_ordinal: not one number of categories per item");
  ordinal_data data(l.respondents, std::move(categories));
  // Empty input returns before the null test, so a null pointer is accepted when there is nothing
  // to read.
  if (l.respondents == 0 || l.items == 0) return data;
  if (codes == nullptr) throw std::invalid_argument("pack_ordinal: no codes");
  // The address is computed on a char pointer, so both strides count bytes. A table stored row by
  // row without gaps has item_stride 1 and respondent_stride equal to the number of items.
  const char* base = reinterpret_cast<const char*>(codes);
  auto code_at = [&](std::size_t r, std::size_t i) {
    return static_cast<int>(*reinterpret_cast<const std::int8_t*>(
        base + static_cast<std::ptrdiff_t>(r) * l.respondent_stride +
        static_cast<std::ptrdiff_t>(i) * l.item_stride));
  };
  // The numbers are read back from data because categories was moved into it above.
  std::vector<int> k(l.items);
  for (std::size_t i = 0; i < l.items; ++i) k[i] = data.categories(i);
  const std::vector<std::size_t> offsets = plane_offsets(k, 1);
  // Rounded up: 130 respondents make 3 blocks, the last holding 2.
  const std::size_t blocks = (l.respondents + 63) / 64;
  bool bad = false;
  try {
    // As pack(): fewer codes than this are packed on the calling thread.
    constexpr std::size_t kSerialCodes = std::size_t{1} << 16;
    // With 100 items, 10 blocks are 64000 codes and stay on the calling thread, while 11 blocks
    // are 70400 and use the threads.
    const bool serial = blocks * 64 * l.items < kSerialCodes;
    detail::parallel_ranges(blocks, serial ? 1 : threads, [&](std::size_t begin, std::size_t end) {
      // One word of every plane of every item: blocks write disjoint words.
      std::vector<std::uint64_t> planes(offsets.back());
      for (std::size_t block = begin; block != end; ++block) {
        std::fill(planes.begin(), planes.end(), 0);
        const std::size_t first = block * 64;
        const std::size_t last = std::min(l.respondents, first + 64);
        for (std::size_t r = first; r < last; ++r) {
          const std::uint64_t bit = std::uint64_t{1} << (r - first);
          for (std::size_t i = 0; i < l.items; ++i) {
            const int response = code_at(r, i);
            // This exception only signals that some code is bad; it is caught below and replaced
            // by a bad_code naming the respondent and item.
            if (response < -1 || response >= k[i]) throw std::range_error("bad code");
            if (response < 0) continue;
            std::uint64_t* item = planes.data() + offsets[i];
            // The present mark is set for category 0 too, which otherwise leaves no trace and
            // would read as missing.
            item[k[i] - 1] |= bit;
            if (response > 0) item[response - 1] |= bit;
          }
        }
        // The marks become cumulative before they are stored. Since a block is 64 respondents, its
        // number is also the index of its word in each plane.
        for (std::size_t i = 0; i < l.items; ++i) {
          std::uint64_t* item = planes.data() + offsets[i];
          cumulate(item, k[i]);
          for (int c = 1; c < k[i]; ++c) data.at_least(i, c)[block] = item[c - 1];
          data.present(i)[block] = item[k[i] - 1];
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
        const int code = code_at(r, i);
        if (code < -1 || code >= k[i]) throw bad_code(r, i, code, k[i]);
      }
  }
  return data;
}

// As binary_data_builder: full blocks of 64 respondents are kept as one
// chunk each, never copied while the builder grows, and transposed into
// item order by finish().
ordinal_data_builder::ordinal_data_builder(std::vector<int> categories)
    : categories_(std::move(categories)) {
  check_categories(categories_, "ordinal_data_builder");
  // One word a plane, as in pack_ordinal(): block_ holds the marks of the current 64 respondents
  // only.
  offsets_ = plane_offsets(categories_, 1);
  block_.assign(offsets_.back(), 0);
}

void ordinal_data_builder::add(const std::int8_t* responses) {
  const std::size_t m = categories_.size();
  // The whole row is checked before any bit is set, so a rejected row leaves the builder unchanged
  // and is not counted.
  for (std::size_t i = 0; i < m; ++i)
    if (responses[i] < -1 || responses[i] >= categories_[i])
      throw std::invalid_argument("ordinal_data_builder::add: response of item " +
                                  std::to_string(i) + " neither a category nor -1");
  const std::uint64_t bit = std::uint64_t{1} << (respondents_ % 64);
  std::uint64_t* block = block_.data();
  for (std::size_t i = 0; i < m; ++i) {
    const int response = responses[i];
    if (response < 0) continue;
    std::uint64_t* item = block + offsets_[i];
    item[categories_[i] - 1] |= bit;
    if (response > 0) item[response - 1] |= bit;
  }
  // Counted first, so that the 64th respondent closes the block and the next one starts again at
  // bit 0 of an empty block.
  ++respondents_;
  if (respondents_ % 64 == 0) flush_block();
}

void ordinal_data_builder::flush_block() {
  for (std::size_t i = 0; i < categories_.size(); ++i)
    cumulate(block_.data() + offsets_[i], categories_[i]);
  // The block's storage moves into the chunk list, so block_ has to be given its size and zeros
  // again before the next mark.
  chunks_.push_back(std::move(block_));
  block_.assign(offsets_.back(), 0);
}

ordinal_data ordinal_data_builder::finish() {
  // A last block that is partly filled is flushed as well; the bits beyond the last respondent
  // were never marked and stay clear. After 130 respondents there are 3 chunks.
  if (respondents_ % 64 != 0) flush_block();
  ordinal_data data(respondents_, categories_);
  for (std::size_t w = 0; w < chunks_.size(); ++w) {
    for (std::size_t i = 0; i < categories_.size(); ++i) {
      // Chunk w supplies word w of each plane. The chunk uses offsets for one-word planes, while
      // data spaces its planes by its own word count, so the words are scattered one by one.
      const std::uint64_t* item = chunks_[w].data() + offsets_[i];
      for (int c = 1; c < categories_[i]; ++c) data.at_least(i, c)[w] = item[c - 1];
      data.present(i)[w] = item[categories_[i] - 1];
    }
    // Swapping with an empty temporary releases the chunk's memory at once, which clear() on the
    // chunk would not, so the chunks shrink away as they are copied.
    std::vector<std::uint64_t>().swap(chunks_[w]);
  }
  chunks_.clear();
  // The builder is back to its state after construction, with the same categories, and can take a
  // new stream.
  respondents_ = 0;
  block_.assign(offsets_.back(), 0);
  return data;
}

}  // namespace tetrachoric
