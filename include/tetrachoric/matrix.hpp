// Tetrachoric correlation matrices from raw binary data.
//
// C++17.  Three steps, each usable on its own:
//
//   binary_data data = pack(codes, layout);          // bit-packed items
//   pair_counts counts = count_pairs(data);           // every pair's 2 x 2 table
//   matrix_result m = estimate_matrix(counts, opts);  // every pair's estimate
//
// Items are numbered from 0.  Pair (i, j) with i < j has item i on the rows
// and item j on the columns of its table, counted over the respondents who
// answered both (pairwise deletion).  The first row and the first column are
// response 0:
//
//   a = i 0, j 0     b = i 0, j 1
//   c = i 1, j 0     d = i 1, j 1
//
// so a threshold is the normal quantile of the proportion of 0s, the usual
// latent-threshold convention.
//
// Per-pair values are kept in the condensed order (0,1), (0,2), ...,
// (0,m-1), (1,2), ..., (m-2,m-1): pair_index() gives the position.
//
// Errors of the caller (bad codes, mismatched shapes) are thrown as
// exceptions derived from std::exception; a pair whose table has no
// estimate never stops the matrix.  NaN is the one marker of "no estimate"
// in every numeric output, and the pair keeps its state.
#ifndef TETRACHORIC_MATRIX_HPP
#define TETRACHORIC_MATRIX_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "estimate.hpp"
#include "interval.hpp"

namespace tetrachoric {
inline namespace v2 {

// ---------------------------------------------------------------------------
// Binary data, bit-packed

// Responses of `respondents` people to `items` binary items.  Each item is
// a bit set of its ones and a bit set of its present (non-missing)
// responses, one bit per respondent; a one is always present.
class binary_data {
 public:
  binary_data() = default;
  // Every response missing.
  binary_data(std::size_t respondents, std::size_t items);

  std::size_t respondents() const noexcept { return respondents_; }
  std::size_t items() const noexcept { return items_; }

  // Response of a respondent to an item: 0, 1, or -1 for missing.
  int get(std::size_t respondent, std::size_t item) const;
  void set(std::size_t respondent, std::size_t item, int response);

  // Exchanges responses 0 and 1 of an item (missing stays missing).
  void reverse(std::size_t item);

  // The bit sets, words_per_item() 64-bit words each; respondent k is bit
  // k % 64 of word k / 64.  Bits past the last respondent are 0.
  std::size_t words_per_item() const noexcept { return words_; }
  const std::uint64_t* ones(std::size_t item) const noexcept {
    return bits_.data() + item * 2 * words_;
  }
  const std::uint64_t* present(std::size_t item) const noexcept {
    return bits_.data() + item * 2 * words_ + words_;
  }
  std::uint64_t* ones(std::size_t item) noexcept { return bits_.data() + item * 2 * words_; }
  std::uint64_t* present(std::size_t item) noexcept {
    return bits_.data() + item * 2 * words_ + words_;
  }

 private:
  std::size_t respondents_ = 0, items_ = 0, words_ = 0;
  std::vector<std::uint64_t> bits_;  // item by item: ones, then present
};

// Where the codes of a respondents-by-items array are.  Strides are in
// bytes and may be negative, as numpy's are: the code of respondent r for
// item i is at  (const char*)codes + r * respondent_stride + i * item_stride.
struct code_layout {
  std::size_t respondents = 0, items = 0;
  std::ptrdiff_t respondent_stride = 0, item_stride = 0;
};

// The layout of a dense row-major (C order) array of element type T.
template <class T>
code_layout row_major(std::size_t respondents, std::size_t items) {
  return {respondents, items, static_cast<std::ptrdiff_t>(items * sizeof(T)),
          static_cast<std::ptrdiff_t>(sizeof(T))};
}

// A code that is neither 0, 1 nor missing (or, for an item of `categories`
// ordinal categories, neither 0 .. categories - 1 nor missing).
class bad_code : public std::invalid_argument {
 public:
  bad_code(std::size_t respondent, std::size_t item, double value);
  bad_code(std::size_t respondent, std::size_t item, double value, int categories);
  std::size_t respondent, item;
  double value;
};

// Packs an array of codes.  Integer codes are 0, 1 or `missing`
// (std::nullopt: no code is missing); floating codes are 0, 1, NaN (always
// missing) or `missing` (NaN: none other).  Any other code throws bad_code
// naming the first one found.  The default integer missing code of -1 is
// deprecated: give the code, or std::nullopt.  Runs on `threads` threads
// (0: every core the process may use; 1: the calling thread alone).
binary_data pack(const std::uint8_t* codes, const code_layout& layout,
                 std::optional<std::int64_t> missing = -1, unsigned threads = 0);
binary_data pack(const std::int8_t* codes, const code_layout& layout,
                 std::optional<std::int64_t> missing = -1, unsigned threads = 0);
binary_data pack(const std::int32_t* codes, const code_layout& layout,
                 std::optional<std::int64_t> missing = -1, unsigned threads = 0);
binary_data pack(const std::int64_t* codes, const code_layout& layout,
                 std::optional<std::int64_t> missing = -1, unsigned threads = 0);
binary_data pack(const float* codes, const code_layout& layout,
                 double missing = std::numeric_limits<double>::quiet_NaN(), unsigned threads = 0);
binary_data pack(const double* codes, const code_layout& layout,
                 double missing = std::numeric_limits<double>::quiet_NaN(), unsigned threads = 0);

// Builds binary data one respondent at a time, when their number is not
// known in advance (a streaming reader).
class binary_data_builder {
 public:
  explicit binary_data_builder(std::size_t items);
  // `responses` holds items() values: 0, 1, or -1 for missing.
  void add(const std::int8_t* responses);
  std::size_t respondents() const noexcept { return respondents_; }
  std::size_t items() const noexcept { return items_; }
  // The data added so far; the builder is left empty.
  binary_data finish();

 private:
  void flush_block();
  std::size_t items_, respondents_ = 0;
  std::vector<std::uint64_t> block_;                // 64 respondents: ones, present per item
  std::vector<std::vector<std::uint64_t>> chunks_;  // full blocks, item-interleaved
};

// ---------------------------------------------------------------------------
// Pair counts

// Position of pair (i, j), i < j < items, in the condensed order.
constexpr std::size_t pair_index(std::size_t items, std::size_t i, std::size_t j) noexcept {
  return i * (2 * items - i - 1) / 2 + (j - i - 1);
}
constexpr std::size_t pair_count(std::size_t items) noexcept {
  return items < 2 ? 0 : items * (items - 1) / 2;
}

// One pair's 2 x 2 table of counts (see the top of this file).
struct cell_counts {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::uint64_t n() const noexcept { return a + b + c + d; }
  bool operator==(const cell_counts& o) const noexcept {
    return a == o.a && b == o.b && c == o.c && d == o.d;
  }
};

// One item's responses over all respondents: for global thresholds.
struct item_counts {
  std::uint64_t present = 0, ones = 0;
};

// Every pair's table and every item's totals.  Counts are additive: the
// counts of disjoint sets of respondents, summed, are identical to the
// counts of all of them at once.  Count each shard where it lives, add,
// then estimate.
struct pair_counts {
  pair_counts() = default;
  explicit pair_counts(std::size_t item_count)
      : items(item_count), cells(pair_count(item_count)), totals(item_count) {}

  std::size_t items = 0;
  std::vector<cell_counts> cells;   // condensed pair order
  std::vector<item_counts> totals;  // one per item

  const cell_counts& operator()(std::size_t i, std::size_t j) const {
    return cells[pair_index(items, i, j)];
  }
  // Adds the counts of other respondents; throws std::invalid_argument
  // when the numbers of items differ.
  pair_counts& operator+=(const pair_counts& other);
};

// Why counts cannot be those of any data (an item with more ones than
// responses, a pair with more responses in a category than its item has),
// naming the item or pair; empty when they can.  For counts made by hand.
std::string counts_fault(const pair_counts& counts);

// ---------------------------------------------------------------------------
// Options, progress and cancellation

// Where each pair's thresholds come from.
enum class thresholds {
  pairwise,  // from the pair's own table (the estimate's usual thresholds)
  global,    // from all of each item's responses: for data with missing values
};

enum class stage { counting, estimating, smoothing };

struct progress {
  tetrachoric::stage stage;
  std::size_t done, total;  // pairs
};

// Called now and then on the calling thread, never on another, and once
// more when a stage ends (done == total).  Returning false cancels: the
// call then throws `cancelled` and leaves nothing behind.
using progress_callback = std::function<bool(const progress&)>;

class cancelled : public std::runtime_error {
 public:
  cancelled() : std::runtime_error("cancelled") {}
};

// The options of `estimate` (algorithm and zero-cell convention) and those
// of the matrix.  The Python package uses the same names.
struct matrix_options : options {
  tetrachoric::thresholds thresholds = tetrachoric::thresholds::pairwise;
  bool smooth = false;   // also the nearest positive semi-definite matrix
  unsigned threads = 0;  // 0: every core the process may use
  progress_callback progress;
  // Optional per-pair values, computed only when asked (matrix_result):
  bool fit = false;  // se_known_thresholds and the fit of bivariate normality
  // Each pair's confidence interval at this level in (0, 1), by `interval`.
  std::optional<double> interval_level;
  interval_method interval = interval_method::profile;
};

// ---------------------------------------------------------------------------
// Counting and estimation

// Every pair's table, by AND and popcount over the bit sets (a SIMD
// popcount chosen at run time for the CPU).  Uses `threads` and `progress`.
pair_counts count_pairs(const binary_data& data, const matrix_options& o = {});

enum class smoothing {
  not_requested,
  unchanged,     // already positive definite: r_smoothed is r
  clipped,       // eigenvalues raised, then rescaled to a unit diagonal
  not_possible,  // a pair has no estimate: r_smoothed is all NaN
  failed,        // an eigen-solver did not converge: r_smoothed and the
                 // smallest eigenvalues are all NaN
};

struct matrix_result {
  std::size_t items = 0;
  // One entry per pair, in the condensed order; NaN where state is not ok.
  std::vector<double> r, se, se_at_zero, p_value;
  std::vector<double> threshold_1, threshold_2;  // item i's (rows), item j's (columns)
  std::vector<std::uint64_t> n;                  // respondents who answered both
  std::vector<tetrachoric::method> how;
  std::vector<tetrachoric::status> state;

  // Each item's thresholds, K - 1 for an item of K categories (one for a
  // binary item), lowest first: item i's are item_thresholds[k] for k from
  // threshold_offsets[i] to threshold_offsets[i + 1] (items + 1 offsets).
  // With global thresholds they are those every pair uses; with pairwise
  // ones, those of all the item's responses, as the algorithm computes a
  // table's (a pair without missing responses or empty cells has the
  // same).  +-infinity for an item with one category only, NaN for one
  // without responses.
  std::vector<double> item_thresholds;
  std::vector<std::size_t> threshold_offsets;

  // Smoothing, when requested: the nearest positive semi-definite
  // correlation matrix by eigenvalue clipping (as psych's cor.smooth and
  // Stata's posdef).  Eigenvalues are those of the full matrix of r with a
  // unit diagonal.
  tetrachoric::smoothing smoothing = tetrachoric::smoothing::not_requested;
  std::vector<double> r_smoothed;
  double smallest_eigenvalue_before = std::numeric_limits<double>::quiet_NaN();
  double smallest_eigenvalue_after = std::numeric_limits<double>::quiet_NaN();

  // With matrix_options::fit, per pair (NaN, and fit_df 0, where state is
  // not ok): polychoric_result's se_known_thresholds, g2, fit_df and
  // fit_p_value of the pair's table, a 2 x 2 one included (pairwise
  // thresholds: g2 0 and fit_df 0; global ones: fit_df 2).  Empty
  // otherwise.
  std::vector<double> se_known_thresholds, g2, fit_p_value;
  std::vector<int> fit_df;

  // With matrix_options::interval_level, per pair: the bounds (NaN where
  // the pair has no interval) and why a pair has none (interval_state), by
  // confidence_interval() of <tetrachoric/interval.hpp> on the pair's table
  // with the options' method, and the items' thresholds under
  // thresholds::global.  Empty otherwise.
  std::vector<double> lower, upper;
  std::vector<tetrachoric::status> interval_state;

  // Ordinal data (<tetrachoric/ordinal.hpp>) only, empty for binary data:
  // every pair's thresholds, those of its rows (K_i - 1) then those of its
  // columns (K_j - 1), at pair_thresholds[pair_threshold_offsets[p]]
  // (pairs + 1 offsets), as polychoric_result's row_thresholds and
  // col_thresholds.  threshold_1 and threshold_2 hold a pair's thresholds
  // when both its items are binary, NaN otherwise.
  std::vector<double> pair_thresholds;
  std::vector<std::size_t> pair_threshold_offsets;

  std::size_t estimated() const noexcept;  // pairs with state ok
};

// Every pair's estimate, in parallel.  A pair's result is exactly what
// `estimate` gives for its table with the same options.
matrix_result estimate_matrix(const pair_counts& counts, const matrix_options& o = {});
// count_pairs, then estimate_matrix.
matrix_result estimate_matrix(const binary_data& data, const matrix_options& o = {});

// The items x items row-major matrix of a per-pair value, symmetric, with
// `diagonal` on the diagonal.
std::vector<double> square(const std::vector<double>& per_pair, std::size_t items,
                           double diagonal);

// ---------------------------------------------------------------------------
// The verdict on matrix options, and the names of the enumerators

// check() of <tetrachoric/estimate.hpp> for the estimator's options, and
// also bad_options for thresholds::global with algorithm::classic (the
// classic algorithm computes each table's own thresholds and cannot hold an
// item's fixed) and for an interval_level outside (0, 1).  With options so
// refused, every pair of estimate_matrix has state bad_options.
status check(const matrix_options& o) noexcept;
const char* check_message(const matrix_options& o) noexcept;  // "" when check(o) is ok

// As for the enums of <tetrachoric/estimate.hpp>.
inline constexpr std::array<thresholds, 2> all_thresholds{thresholds::pairwise, thresholds::global};
inline constexpr std::array<smoothing, 5> all_smoothings{
    smoothing::not_requested, smoothing::unchanged, smoothing::clipped, smoothing::not_possible,
    smoothing::failed};
inline constexpr std::array<stage, 3> all_stages{stage::counting, stage::estimating, stage::smoothing};

constexpr const char* to_string(thresholds t) noexcept {
  switch (t) {
    case thresholds::pairwise: return "pairwise";
    case thresholds::global: return "global";
  }
  return unknown_name;
}

constexpr const char* to_string(smoothing s) noexcept {
  switch (s) {
    case smoothing::not_requested: return "not_requested";
    case smoothing::unchanged: return "unchanged";
    case smoothing::clipped: return "clipped";
    case smoothing::not_possible: return "not_possible";
    case smoothing::failed: return "failed";
  }
  return unknown_name;
}

constexpr const char* to_string(stage s) noexcept {
  switch (s) {
    case stage::counting: return "counting";
    case stage::estimating: return "estimating";
    case stage::smoothing: return "smoothing";
  }
  return unknown_name;
}

constexpr bool from_string(std::string_view name, thresholds& value) noexcept {
  return detail::value_named(all_thresholds, name, value);
}
constexpr bool from_string(std::string_view name, smoothing& value) noexcept {
  return detail::value_named(all_smoothings, name, value);
}
constexpr bool from_string(std::string_view name, stage& value) noexcept {
  return detail::value_named(all_stages, name, value);
}

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_MATRIX_HPP
