// The sample statistics that a weighted least squares fit of a factor or
// structural equation model to binary and ordinal items needs (lavaan's
// WLSMV): each item's thresholds, every pair's correlation with the
// thresholds held fixed, and their asymptotic covariance matrix Gamma.
//
// C++17, part of the matrix engine (tetrachoric::matrix).
//
//   moments_result m = moments(data);      // listwise: complete rows only
//   m.gamma[a * m.statistics() + b]        // Gamma, N times the covariance
//
// The statistics are in lavaan's order and naming: the thresholds item by
// item (x1|t1, x1|t2, ..., x2|t1, ...), then the correlations of the lower triangle
// column by column (x1~~x2, x1~~x3, ..., x2~~x3), which is this library's
// condensed pair order.  statistic_labels() gives the labels.
#ifndef TETRACHORIC_MOMENTS_HPP
#define TETRACHORIC_MOMENTS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix.hpp"
#include "ordinal.hpp"

namespace tetrachoric {
inline namespace v2 {

struct moments_options {
  // Only the diagonal of Gamma (what diagonal weights need): for item
  // counts whose full matrix would not fit in memory (about 200 binary
  // items and beyond: 3.2 GB at 200).
  bool diagonal_only = false;
  unsigned threads = 0;  // 0: every core the process may use
  progress_callback progress;
};

struct moments_result {
  std::size_t items = 0;
  std::uint64_t respondents = 0;  // N: the rows that answered every item
  std::uint64_t dropped = 0;      // the rows left out for a missing response

  // Step 1, each item's thresholds, K - 1 for an item of K categories (one
  // for a binary item), lowest first: the normal quantiles of its
  // cumulative proportions among the N rows (a binary item's: of its 0s).
  // Item i's are thresholds[k] for k from threshold_offsets[i] to
  // threshold_offsets[i + 1] (items + 1 offsets).
  std::vector<double> thresholds;
  std::vector<std::size_t> threshold_offsets;
  // Step 2, every pair's correlation in the condensed order: the
  // maximum-likelihood estimate with the thresholds held at their step 1
  // values (the given-threshold estimate of <tetrachoric/estimate.hpp> for
  // two binary items, of <tetrachoric/polychoric.hpp> for any other pair;
  // exact algorithm, margins kept); NaN where state is not ok.
  std::vector<double> correlations;
  std::vector<tetrachoric::status> state;

  // Gamma, in the order above: statistics() x statistics() row-major, or
  // its diagonal alone (statistics() values) with diagonal_only.  NaN in
  // the rows and columns of a correlation that has no estimate.
  bool diagonal_only = false;
  std::vector<double> gamma;

  std::size_t statistics() const noexcept { return thresholds.size() + correlations.size(); }
  // More than a tenth of the rows were dropped: every face warns then.
  bool many_dropped() const noexcept { return dropped * 10 > respondents + dropped; }
};

// The statistics and Gamma of the rows of `data` that answered every item
// (listwise deletion, lavaan's default for categorical data).  Gamma is the
// sandwich of Muthen (1984): the casewise scores of the thresholds (from
// each item's likelihood) and of the correlations (from each pair's, the
// thresholds fixed), and the block lower-triangular derivative of those
// estimating equations, inverted in closed form:
//   Gamma = A^-1 B A^-T,  B = (1/N) sum_i s_i s_i',
// which is N times the asymptotic covariance of the statistics, lavaan's
// "gamma" (lavInspect) and its NACOV.  Every casewise score of a binary
// item set depends only on the row's responses to the items involved, so
// each element comes from counts of co-occurring ones of up to four items.
// Throws std::invalid_argument when fewer than two items or no complete
// row remain, and `cancelled` as the matrix functions do.
moments_result moments(const binary_data& data, const moments_options& o = {});
// The same for ordinal and mixed items: the casewise influence of each
// statistic is a table over the categories of its items, and Gamma their
// cross-product over the complete rows, in blocks.  Data whose items are
// all binary give bit for bit the moments of the binary data.
moments_result moments(const ordinal_data& data, const moments_options& o = {});

// The verdict on matrix options given for moments (a command or package
// that offers both): check(o), and also bad_options for any option that
// the moments do not follow.  They are the exact given-threshold estimate
// of each pair (algorithm classic, zero_cells replace and zero_cell_value
// do not apply), as estimated (smooth does not apply: Gamma is that of the
// estimates), without the per-pair extras of a matrix (fit and
// interval_level).  Thresholds pairwise and global are the same here:
// every pair of the complete rows has its items' margins.
status check(const matrix_options& o, const moments_options& m) noexcept;
const char* check_message(const matrix_options& o, const moments_options& m) noexcept;

// The labels of the statistics, for item names `names` (one per item):
// "x1|t1", ..., "x1~~x2", ...; with the items' numbers of categories,
// "x1|t1", "x1|t2", ... for each item's K - 1 thresholds.
std::vector<std::string> statistic_labels(const std::vector<std::string>& names);
std::vector<std::string> statistic_labels(const std::vector<std::string>& names,
                                          const std::vector<int>& categories);

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_MOMENTS_HPP
