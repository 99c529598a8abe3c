// The command's tables: the square matrix of one value per pair, or one
// row per pair.
//
// Numbers are written in the shortest form that reads back as the same
// double (std::to_chars), NA for NaN; a name that holds the delimiter, a
// quote, a line end or an outer space is quoted as RFC 4180 does it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>
#include <vector>

#include "matrix_command/output_file.h"

namespace tetrachoric::inline v2 {

// Rows are formatted on `threads` threads (0: every core) and written in
// order.  `poll` is called between batches of rows; it throws to stop the
// writing.
using write_poll = std::function<void()>;

// One field, appended to `out`: a number as above, a count, a name quoted
// where the delimiter needs it.
void put_number(std::string& out, double x);
void put_count(std::string& out, std::uint64_t x);
void put_name(std::string& out, char delimiter, const std::string& name);

// Names on both margins (an empty first header cell), `diagonal` on the
// diagonal.
void write_square(output_file& out, char delimiter, const std::vector<std::string>& names,
                  const std::vector<double>& per_pair, const char* diagonal, unsigned threads,
                  const write_poll& poll);

// One row per pair: item_1, item_2, n, a, b, c, d, r, se, se_at_zero,
// p_value, threshold_1, threshold_2, method, state; then
//   - for ordinal data (`ordinal` given): table, thresholds_1, thresholds_2,
//     the pair's K_1 x K_2 counts row by row ("a b/c d" for two binary
//     items) and each item's thresholds in the pair, separated by spaces;
//     a, b, c, d, threshold_1 and threshold_2 are NA for a pair that is
//     not binary;
//   - with the fit (result.g2 not empty): se_known_thresholds, g2, fit_df,
//     fit_p_value;
//   - with intervals (result.lower not empty): lower, upper, interval_method;
//   - r_smoothed last when the result has it.
struct long_table {
  const std::vector<std::string>& names;
  const matrix_result& result;
  const pair_counts* binary = nullptr;    // the counts of binary data, or
  const ordinal_counts* ordinal = nullptr;  // those of ordinal data
  interval_method interval = interval_method::profile;
};
void write_long(output_file& out, char delimiter, const long_table& table, unsigned threads,
                const write_poll& poll);

// The items' thresholds: item, k, threshold, label (item|tk), one row per
// item and threshold, lowest first.
void write_item_thresholds(output_file& out, char delimiter, const std::vector<std::string>& names,
                           const matrix_result& m);

}  // namespace tetrachoric
