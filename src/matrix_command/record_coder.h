// The coding of records' values: each chosen field of a record to its
// column's category, by the library's rule (tetrachoric/coding.hpp).
//
// While reading, a column's categories are numbered in the order its values
// first appear; once every row is read, category_ranks() gives their order
// by the rule, so that no code depends on the order of the rows.  Missing is
// an empty field, NA, NaN, nan or ".", or one of the caller's missing
// values.  Spaces around an unquoted field are not part of it.
//
// A column may hold (column_rule):
//   - with declared levels, those values only, in their declared order;
//   - binary: two values (a third is a fault);
//   - otherwise up to max_categories values: numbers (ordered numerically),
//     or two values of which one is not a number (ordered bytewise).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tetrachoric/coding.hpp>
#include <tetrachoric/polychoric.hpp>
#include <vector>

#include "matrix_command/record_scanner.h"

namespace tetrachoric::inline v2 {

// The most categories a column may have.
inline constexpr std::size_t kMostCategories = static_cast<std::size_t>(max_categories);

// Which values a column may hold.
struct column_rule {
  std::vector<level> declared;  // its levels in their order; empty: none declared
  bool binary = false;          // two values at most
  std::size_t max_categories = 10;
};

// What every coder of one input shares: the columns and the rules.
struct record_layout {
  std::vector<std::string> names;   // of the chosen columns, in the order chosen
  std::vector<std::size_t> chosen;  // their fields
  std::vector<column_rule> rules;   // by chosen column
  std::size_t width = 0;            // fields per record
  const char* width_owner = "";     // "the header" or "the first row"
  std::vector<std::string> missing;  // more values that mean missing
};

// A field's text as a value: an unquoted one without its outer spaces.
std::string_view trimmed(const csv_field& f);

struct column_values {
  std::vector<level> value;  // by code: in the order first seen
  // By code: the value's byte when it is one byte long (-1 for none).
  std::array<std::int16_t, kMostCategories> byte;
  column_values() { byte.fill(-1); }
};

// By column: the codes here of another coder's codes -1 .. kMostCategories - 1.
using renumbering = std::vector<std::array<std::int8_t, kMostCategories + 1>>;

class record_coder {
 public:
  explicit record_coder(const record_layout& layout);

  // The record's chosen fields into row[0, names.size()): codes in the
  // order first seen, -1 for missing.  Throws input_error for a record of
  // another width (at its first extra field, or at `record_end`) or a
  // value that cannot be coded.
  void code(const std::vector<csv_field>& fields, text_position record_end, std::int8_t* row);

  // Forgets every value.
  void reset();

  // Takes in the values another coder met, for records after this one's.
  // False, and nothing changed, when a column could not hold them.
  bool merge(const record_coder& later, renumbering& renumber);

  const std::vector<column_values>& columns() const noexcept { return columns_; }
  // The most values any column has met.
  std::size_t widest() const noexcept { return widest_; }

 private:
  std::int8_t code_of(std::size_t k, const csv_field& f);
  void take(std::size_t k, level v);
  std::string width_fault(std::size_t fields) const;

  const record_layout& layout_;
  std::vector<column_values> columns_;
  // The bytes of codes 0 and 1 of each column, apart, for the fast path
  // of the usual 0/1 data: four bytes a column keep a whole row's in L1.
  struct first_bytes {
    std::int16_t byte[2] = {-1, -1};
  };
  std::vector<first_bytes> first_;
  std::size_t widest_ = 0;
};

// The rule's rank of each of a column's codes, all values read.
std::vector<std::size_t> category_ranks(const column_values& c, const column_rule& rule);

}  // namespace tetrachoric
