// Polychoric correlation matrices from raw ordinal data: items of 2 to
// max_categories ordered categories, binary and ordinal mixed.
//
// C++17, part of the matrix engine (tetrachoric::matrix).  The same three
// steps as <tetrachoric/matrix.hpp>:
//
//   ordinal_data data = pack_ordinal(codes, layout, categories);
//   ordinal_counts counts = count_pairs(data);
//   matrix_result m = estimate_matrix(counts, opts);
//
// Categories are numbered from 0, the lowest first, as <tetrachoric/coding.hpp>
// numbers them; -1 is missing.  Pair (i, j) with i < j has item i on the
// rows and item j on the columns of its K_i x K_j table, counted over the
// respondents who answered both.  A pair of two binary items is estimated
// by estimate() exactly as the binary engine does; any other pair by
// polychoric() (<tetrachoric/polychoric.hpp>).  Data whose items are all
// binary give bit for bit the results of the binary engine.
#ifndef TETRACHORIC_ORDINAL_HPP
#define TETRACHORIC_ORDINAL_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix.hpp"
#include "polychoric.hpp"

namespace tetrachoric {
inline namespace v2 {

// ---------------------------------------------------------------------------
// Ordinal data, as cumulative bit planes

// Responses of `respondents` people to items of categories(i) categories
// each (2 <= categories(i) <= max_categories).  Each item is held as its
// cumulative planes, the bit set of the responses at least k for
// k = 1 .. categories(i) - 1, and its present plane; a response of at
// least 1 is always present.  A binary item's one plane is binary_data's
// ones.
class ordinal_data {
 public:
  ordinal_data() = default;
  // Every response missing.  Throws std::invalid_argument for a number of
  // categories outside [2, max_categories].
  ordinal_data(std::size_t respondents, std::vector<int> categories);

  std::size_t respondents() const noexcept;
  std::size_t items() const noexcept;
  int categories(std::size_t item) const noexcept;
  bool binary() const noexcept;  // every item has two categories

  // Response of a respondent to an item: 0 .. categories - 1, or -1.
  int get(std::size_t respondent, std::size_t item) const;
  void set(std::size_t respondent, std::size_t item, int response);

  // words_per_item() 64-bit words per plane, as binary_data's bit sets.
  std::size_t words_per_item() const noexcept;
  const std::uint64_t* at_least(std::size_t item, int k) const noexcept;  // 1 <= k < K
  const std::uint64_t* present(std::size_t item) const noexcept;
  std::uint64_t* at_least(std::size_t item, int k) noexcept;
  std::uint64_t* present(std::size_t item) noexcept;

  // The same data as binary_data; throws std::logic_error unless binary().
  binary_data to_binary() const;

 private:
  std::size_t respondents_ = 0, words_ = 0;
  std::vector<int> categories_;
  std::vector<std::size_t> offsets_;  // first word of each item's planes
  std::vector<std::uint64_t> bits_;   // item by item: planes 1 .. K-1, then present
};

// Packs the codes of a respondents-by-items array (see code_layout): code
// k in [0, categories[i]) or -1 for missing, as coded_values::codes.  Any
// other code throws bad_code naming the first one found; a categories
// vector of another length than layout.items, or a count outside
// [2, max_categories], std::invalid_argument.  Runs on `threads` threads as
// pack() does.
ordinal_data pack_ordinal(const std::int8_t* codes, const code_layout& layout,
                          std::vector<int> categories, unsigned threads = 0);

// Builds ordinal data one respondent at a time (a streaming reader), when
// their number is not known in advance.  Throws std::invalid_argument for
// categories as the ordinal_data constructor does.
class ordinal_data_builder {
 public:
  explicit ordinal_data_builder(std::vector<int> categories);
  // `responses` holds items() codes, as for pack_ordinal; any other code
  // throws std::invalid_argument and leaves the respondent out.
  void add(const std::int8_t* responses);
  std::size_t respondents() const noexcept { return respondents_; }
  std::size_t items() const noexcept { return categories_.size(); }
  // The data added so far; the builder is left empty.
  ordinal_data finish();

 private:
  void flush_block();
  std::vector<int> categories_;
  std::vector<std::size_t> offsets_;                // first word of each item's planes in a block
  std::size_t respondents_ = 0;
  std::vector<std::uint64_t> block_;                // 64 respondents: every item's planes
  std::vector<std::vector<std::uint64_t>> chunks_;  // full blocks
};

// ---------------------------------------------------------------------------
// Pair counts

// Every pair's table and every item's category totals.  Additive as
// pair_counts is: the counts of disjoint sets of respondents with the same
// categories per item, summed, are those of all of them at once (recode()
// first puts two shards' categories into one numbering).
struct ordinal_counts {
  ordinal_counts() = default;
  explicit ordinal_counts(std::vector<int> categories);

  std::size_t items = 0;
  std::vector<int> categories;  // per item
  // Pair p's table, row by row, at cells[cell_offsets[p]], K_i x K_j counts
  // (pairs + 1 offsets, condensed pair order).
  std::vector<std::size_t> cell_offsets;
  std::vector<std::uint64_t> cells;
  // Item i's responses per category at totals[total_offsets[i]], K_i counts
  // (items + 1 offsets), over all who answered it.
  std::vector<std::size_t> total_offsets;
  std::vector<std::uint64_t> totals;

  const std::uint64_t* table(std::size_t i, std::size_t j) const {
    return cells.data() + cell_offsets[pair_index(items, i, j)];
  }
  // Throws std::invalid_argument when the items or their categories differ.
  ordinal_counts& operator+=(const ordinal_counts& other);
};

// Why counts cannot be those of any data, naming the item or pair; empty
// when they can.  For counts made by hand.
std::string counts_fault(const ordinal_counts& counts);

// Renumbers categories: item i's category c becomes to[i][c] of
// new_categories[i] (an empty to[i] leaves the item as it is).  For adding
// the counts of shards that saw different categories of an item (see
// reconcile() of <tetrachoric/coding.hpp>).  Throws std::invalid_argument
// for a map that is not one to one into the new categories.
void recode(ordinal_counts& counts, const std::vector<std::vector<std::size_t>>& to,
            const std::vector<int>& new_categories);

// Every pair's table from the planes: the cumulative counts of a pair are
// popcounts of plane ANDs, its cells their inclusion-exclusion.  Uses
// `threads` and `progress` of the options.
ordinal_counts count_pairs(const ordinal_data& data, const matrix_options& o = {});

// Every pair's estimate, in parallel (matrix_result of
// <tetrachoric/matrix.hpp>; its ordinal members are filled).  A pair of two
// binary items is estimate() of its 2 x 2 table, any other polychoric() of
// its K_i x K_j table, with the same options.  With thresholds::global,
// every pair's thresholds are its items' (item_thresholds: the quantiles of
// each item's cumulative proportions over all its responses) and the
// estimate is the given-threshold one; a category that none of an item's
// respondents chose is left out of its pairs' tables, so that the
// thresholds given are finite and increasing (pair_thresholds shows the
// items' own, in all their categories).  Options that check(o, categories)
// refuses give every pair the state bad_options.  Throws
// std::invalid_argument for counts whose offsets do not fit their
// categories.
matrix_result estimate_matrix(const ordinal_counts& counts, const matrix_options& o = {});
// The same as estimate_matrix(count_pairs(data, o), o), bit for bit, with
// each tile of pairs estimated as soon as it is counted and no table kept:
// its progress is of stage estimating (and smoothing) alone.
matrix_result estimate_matrix(const ordinal_data& data, const matrix_options& o = {});

// check(o) and also bad_options for algorithm::classic when an item has
// more than two categories (the classic algorithm is for 2 x 2 tables).
status check(const matrix_options& o, const std::vector<int>& categories) noexcept;
const char* check_message(const matrix_options& o, const std::vector<int>& categories) noexcept;

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_ORDINAL_HPP
