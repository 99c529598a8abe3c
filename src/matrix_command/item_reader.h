// Items from delimited text: a header of names, then one respondent per
// record, read in parallel.
//
// Each chosen column's values besides missing are its categories, coded by
// the library's rule (tetrachoric/coding.hpp): numbers ("1", "+1", "1.0"
// and "1e0" are one value) ordered numerically; two values of which one is
// not a number bytewise (no < yes, FALSE < TRUE, "5" < "x"); declared
// levels in their order.  The lowest value is response 0.  A column of
// more than two numbers is ordinal, of up to max_categories; one of more
// than two values not all numbers needs its levels declared.  Missing is an
// empty field, NA, NaN, nan or ".", or one of the caller's missing values.
// Spaces around an unquoted field are not part of it.  Two columns of one
// name are a fault of the header.
//
//   x,y          header: items "x" and "y"
//   0,1          -> 0 1
//   yes,"no"     -> a column's values must be all numbers or ordered as text
//   NA,.         -> missing missing
//   2,1          -> in a column that had 0 and 1: category 2 of 0 < 1 < 2
//                   (binary: error, third value "2")
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>
#include <utility>
#include <vector>

#include "matrix_command/csv_reader.h"

namespace tetrachoric::inline v2 {

struct item_read_options {
  bool header = true;                // false: items named V1, V2, ...
  std::vector<std::string> columns;  // names or positions from 1; empty: every column
  std::vector<std::string> missing;  // more values that mean missing
  bool binary = false;               // two values at most per column
  std::size_t max_categories = 10;   // of a column without declared levels (at most 32)
  // Declared levels: a column's name and its values in their order.
  std::vector<std::pair<std::string, std::vector<std::string>>> levels;
  // Called now and then with the rows and bytes read so far; returning
  // false stops the reading with `reading_stopped`.
  std::function<bool(std::size_t rows, std::size_t bytes)> progress;
  // The first serial_bytes of the input are read one record at a time.  The
  // rest is read a block of about block_bytes at a time, each block cut at
  // record boundaries into pieces of about piece_bytes (0: enough to share
  // among the threads) read on `threads` threads (0: every core).  The
  // result is the same whatever the sizes: small ones are for tests.
  unsigned threads = 0;
  std::size_t serial_bytes = std::size_t{1} << 20;
  std::size_t block_bytes = std::size_t{8} << 20, piece_bytes = 0;
};

// A --columns or --levels entry that names no column.
class column_choice_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class reading_stopped : public std::runtime_error {
 public:
  reading_stopped() : std::runtime_error("reading stopped") {}
};

struct item_values {
  // The text of each category, lowest first (a number as first seen).
  std::vector<std::string> categories;
};

struct items_read {
  std::vector<std::string> names;  // of the chosen columns, in the order chosen
  std::vector<item_values> values;
  bool ordinal = false;  // an item has more than two categories: the data are in `ordinal_items`
  binary_data data;
  // Items of fewer than two categories have two here (none answered the second).
  ordinal_data ordinal_items;
  std::size_t rows = 0;
  text_position header_end;  // just after the first record: the place of a fault of the items
};

// Throws input_error for a fault of the data (with its position),
// column_choice_error for a bad entry of `columns`.
items_read read_items(csv_reader& reader, const item_read_options& o);

}  // namespace tetrachoric
