// Coding of values: which raw values are which response of an item, and
// how the codes of two shards of data are reconciled when their counts are
// added.  C++17.  One rule for every face (the command, Python, R):
//
//   - numbers are ordered numerically;
//   - a text that is a number (text_number) is that number;
//   - the two values of a column of other texts are ordered bytewise, so
//     "no" < "yes", "FALSE" < "TRUE" and "5" < "x" in every locale; texts
//     of more values need their order declared;
//   - logicals are numbers: FALSE (0) < TRUE (1);
//   - missing: for numbers NaN and the caller's missing codes only (no
//     integer is missing by default); for text exactly "", "NA", "NaN",
//     "nan" and ".", and the caller's missing texts.
//
// Categories are numbered from 0, the lowest first; -1 is missing.  An item
// of K categories has K - 1 thresholds.  No code depends on the order of
// the rows.
#ifndef TETRACHORIC_CODING_HPP
#define TETRACHORIC_CODING_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "matrix.hpp"

namespace tetrachoric {
inline namespace v2 {

// Whether a text means missing by itself: "", "NA", "NaN", "nan" or ".".
bool is_missing_text(std::string_view text) noexcept;

// Whether a text is a number, and its value: an optional sign (+ or -),
// decimal digits with an optional point (at least one digit), and an
// optional exponent (e or E, an optional sign, digits); nothing else: no
// spaces, "inf" or hexadecimal.  The value is the double nearest the
// decimal one, so "1e999" is infinite and "1e-999" is 0.
bool text_number(std::string_view text, double& value) noexcept;

// A category's value: a number, or a text that is not one.
struct level {
  std::string text;  // as written; for a number, its first spelling seen
  bool numeric = false;
  double number = 0;
};

level text_level(std::string_view text);  // numeric when the text is a number
level number_level(double value);          // text: the shortest spelling

// Whether two values are one category: equal numbers, or equal texts.
bool same_level(const level& x, const level& y) noexcept;

// A raw value that cannot be coded: a category too many, a value outside
// the declared levels, text values of undeclared order.  `row` is the
// position of the value (0 from the first), or npos when no single value is
// at fault.
class coding_error : public std::invalid_argument {
 public:
  coding_error(std::size_t at, const std::string& message)
      : std::invalid_argument(message), row(at) {}
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t row;
};

// The category of each of distinct values (no two the same category): all
// numbers numerically; otherwise one or two values bytewise, a number by
// its shortest spelling (5 for 05, 5.0 and +5), so that its place never
// depends on which of its spellings came first.  Throws
// coding_error for more than max_categories values, or more than two
// values of which one is not a number.
std::vector<std::size_t> level_ranks(const std::vector<level>& distinct,
                                     std::size_t max_categories = 2);

struct coding_options {
  std::vector<double> missing_numbers;     // numbers that mean missing
  std::vector<std::string> missing_texts;  // texts that mean missing (compared exactly)
  // Text levels in their order, for texts of more than two values (an
  // ordered categorical, a factor's levels); empty: none declared.  Every
  // value is then one of them.
  std::vector<std::string> declared;
  std::size_t max_categories = 2;
};

struct coded_values {
  std::vector<level> levels;           // the categories present, lowest first
  std::vector<std::size_t> first_row;  // of each category's first value
  std::vector<std::int8_t> codes;      // per value: its category, -1 for missing
};

// Codes count numbers, `stride` bytes apart.  Integers are compared exactly
// (a missing code that is not an integer of the type matches none).
coded_values code_numbers(const std::int8_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::uint8_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::int16_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::uint16_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::int32_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::uint32_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::int64_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const std::uint64_t* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const float* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);
coded_values code_numbers(const double* values, std::size_t count, std::ptrdiff_t stride,
                          const coding_options& o);

// Codes texts by the rule above.
coded_values code_texts(const std::vector<std::string_view>& values, const coding_options& o);

// The categories of one item in two shards, reconciled: the union of their
// levels in the rule's order, and where each shard's categories go in it.
struct reconciled_levels {
  std::vector<level> levels;
  std::vector<std::size_t> first, second;  // union category of each shard's category
};
reconciled_levels reconcile(const std::vector<level>& first, const std::vector<level>& second,
                            std::size_t max_categories = 2);

// Renames the categories of binary items in counts: item i's category c
// becomes to[i][c] (an item with fewer than two entries lacks the others;
// an empty entry leaves the item as it is).  Throws std::invalid_argument
// for a map that is not one to one into {0, 1}.
void recode(pair_counts& counts, const std::vector<std::vector<std::size_t>>& to);

// The first two columns with the same name, or {npos, npos}.
std::pair<std::size_t, std::size_t> duplicate_name(const std::vector<std::string>& names);

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_CODING_HPP
