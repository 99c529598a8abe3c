// One pair's estimate stored in a matrix_result: the part of the binary and
// the ordinal engines that must agree bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/ordinal.hpp>

namespace tetrachoric::inline v2::detail {

// The normal quantile of below / (below + above) through the smaller tail,
// so that a proportion near 1 keeps its accuracy: -infinity when below is
// 0, +infinity when above is 0, NaN when both are.
double cumulative_threshold(std::uint64_t below, std::uint64_t above) noexcept;

// A binary item's threshold from all its responses under pairwise
// thresholds: that of a table with the item's margins and no empty cell,
// as the estimate computes a table's.
double pairwise_binary_threshold(std::uint64_t present, std::uint64_t ones, const options& o);

// Sizes every per-pair array of `out` for `pairs` pairs, the optional ones
// only when o asks for them; large arrays are zeroed side by side.
void size_pair_values(matrix_result& out, std::size_t pairs, const matrix_options& o,
                      unsigned threads);

// Pair p without an estimate because the options are refused: state
// bad_options, as estimate() gives it, and no interval.
void store_refused(matrix_result& out, std::size_t p, std::uint64_t n, const matrix_options& o);

// Pair p of two binary items: estimate() of its table, with the items'
// thresholds when `given` is not null (given[0] the row item's); its fit and
// interval when o asks for them.
void store_binary_pair(matrix_result& out, std::size_t p, const table& cells, std::uint64_t n,
                       const double* given, const matrix_options& o);

// Pair p of any other items: polychoric() of its table t, with the given
// thresholds of t's rows and columns when given_rows is not null; its fit
// and interval when o asks for them.  pair_thresholds must have room for the
// pair's; with given thresholds, `shown_rows` and `shown_cols` are the
// thresholds written there (those of the items' full categories).
void store_ordinal_pair(matrix_result& out, std::size_t p, const ordinal_table& t,
                        std::uint64_t n, const double* given_rows, const double* given_cols,
                        const double* shown_rows, int shown_row_count, const double* shown_cols,
                        int shown_col_count, const matrix_options& o);

}  // namespace tetrachoric::inline v2::detail
