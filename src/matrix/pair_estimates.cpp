// One pair's estimate, fit and interval, stored in a matrix_result.
#include "matrix/pair_estimates.h"

#include <cmath>
#include <limits>
#include <tetrachoric/interval.hpp>

#include "estimation/polychoric_estimate.h"
#include "matrix/parallel_stage.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Arrays of fewer bytes than this are zeroed on the calling thread.
constexpr std::size_t kSerialFill = std::size_t{1} << 20;

// A failed estimate still overwrites its slots: NaN for the doubles, and 0 for the degrees of
// freedom, an integer with no NaN.
void store_fit(matrix_result& out, std::size_t p, const polychoric_result& f) {
  const bool ok = f.state == status::ok;
  out.se_known_thresholds[p] = ok ? f.se_known_thresholds : kNaN;
  out.g2[p] = ok ? f.g2 : kNaN;
  out.fit_p_value[p] = ok ? f.fit_p_value : kNaN;
  out.fit_df[p] = ok ? f.fit_df : 0;
}

void store_no_fit(matrix_result& out, std::size_t p) {
  out.se_known_thresholds[p] = out.g2[p] = out.fit_p_value[p] = kNaN;
  out.fit_df[p] = 0;
}

void store_interval(matrix_result& out, std::size_t p, const interval_estimate& i) {
  out.lower[p] = i.lower;
  out.upper[p] = i.upper;
  out.interval_state[p] = i.state;
}

}  // namespace

double cumulative_threshold(std::uint64_t below, std::uint64_t above) noexcept {
  const double b = static_cast<double>(below), a = static_cast<double>(above);
  const double n = static_cast<double>(below + above);
  // With below = 900 and above = 100 this gives -normal_quantile(0.1), about 1.28. When both are 0
  // the first branch divides 0 by 0, which yields the NaN.
  return b <= a ? normal_quantile(b / n) : -normal_quantile(a / n);
}

double pairwise_binary_threshold(std::uint64_t present, std::uint64_t ones, const options& o) {
  // This test must come first, since present == 0 also means ones == 0 and would otherwise return
  // +infinity.
  if (present == 0) return kNaN;
  if (ones == 0 || ones == present)
    return ones == 0 ? std::numeric_limits<double>::infinity()
                     : -std::numeric_limits<double>::infinity();
  // Splitting each margin evenly over two columns keeps the item's proportions: present = 10 and
  // ones = 4 give rows {3, 3} and {2, 2}, so the threshold cuts at 6/10. Odd counts give halves,
  // which is why the division is done in double.
  const double zeros = static_cast<double>(present - ones) / 2;
  const double half_ones = static_cast<double>(ones) / 2;
  // No cell is empty, so the zero-cell convention leaves the table alone.
  const result e = estimate(table{zeros, zeros, half_ones, half_ones}, o);
  return e.state == status::ok ? e.threshold_row : kNaN;
}

void size_pair_values(matrix_result& out, std::size_t pairs, const matrix_options& o,
                      unsigned threads) {
  // Each call resizes a different vector, so they can run at the same time without locking.
  std::vector<std::function<void()>> fills{
      [&] { out.r.resize(pairs); },          [&] { out.se.resize(pairs); },
      [&] { out.se_at_zero.resize(pairs); }, [&] { out.p_value.resize(pairs); },
      [&] { out.threshold_1.resize(pairs); }, [&] { out.threshold_2.resize(pairs); },
      [&] { out.n.resize(pairs); },          [&] { out.how.resize(pairs); },
      [&] { out.state.resize(pairs); }};
  if (o.fit) {
    fills.push_back([&] { out.se_known_thresholds.resize(pairs); });
    fills.push_back([&] { out.g2.resize(pairs); });
    fills.push_back([&] { out.fit_p_value.resize(pairs); });
    fills.push_back([&] { out.fit_df.resize(pairs); });
  }
  if (o.interval_level) {
    fills.push_back([&] { out.lower.resize(pairs); });
    fills.push_back([&] { out.upper.resize(pairs); });
    fills.push_back([&] { out.interval_state.resize(pairs); });
  }
  // The test uses the size of one array of doubles: from 131072 pairs upward the fills go to
  // `threads` threads.
  parallel_calls(pairs * sizeof(double) < kSerialFill ? 1 : threads, fills);
}

// Leaves pair_thresholds untouched, unlike the two functions below.
void store_refused(matrix_result& out, std::size_t p, std::uint64_t n, const matrix_options& o) {
  out.r[p] = out.se[p] = out.se_at_zero[p] = out.p_value[p] = kNaN;
  out.threshold_1[p] = out.threshold_2[p] = kNaN;
  out.n[p] = n;
  // A default-constructed result supplies the method, as no estimate was run.
  out.how[p] = result{}.how;
  out.state[p] = status::bad_options;
  if (o.fit) store_no_fit(out, p);
  if (o.interval_level) store_interval(out, p, {status::bad_options, kNaN, kNaN, o.interval, 0});
}

void store_binary_pair(matrix_result& out, std::size_t p, const table& cells, std::uint64_t n,
                       const double* given, const matrix_options& o) {
  result e;
  if (o.fit) {
    // The 2 x 2 table through polychoric() is estimate() with its fit; a
    // failure is taken from estimate() itself, whose method it keeps.
    const double counts[4] = {cells.a, cells.b, cells.c, cells.d};
    // A binary item has a single threshold, so given and given + 1 each serve as an array of
    // length one.
    const polychoric_result f = given ? polychoric({counts, 2, 2}, given, given + 1, o)
                                      : polychoric({counts, 2, 2}, o);
    if (f.state == status::ok) {
      e.state = status::ok;
      e.r = f.r;
      e.se = f.se;
      e.se_at_zero = f.se_at_zero;
      e.p_value = f.p_value;
      e.threshold_row = f.row_thresholds[0];
      e.threshold_col = f.col_thresholds[0];
      e.how = f.how;
      store_fit(out, p, f);
    } else {
      // The estimate is run again here, so the state and values stored below come from estimate()
      // and not from f.
      e = given ? estimate(cells, given[0], given[1], o) : estimate(cells, o);
      store_no_fit(out, p);
    }
  } else {
    e = given ? estimate(cells, given[0], given[1], o) : estimate(cells, o);
  }
  const bool ok = e.state == status::ok;
  out.r[p] = e.r;
  out.se[p] = e.se;
  out.se_at_zero[p] = e.se_at_zero;
  out.p_value[p] = e.p_value;
  // r and its errors are copied as returned, but thresholds are kept only for a successful
  // estimate.
  out.threshold_1[p] = ok ? e.threshold_row : kNaN;
  out.threshold_2[p] = ok ? e.threshold_col : kNaN;
  out.n[p] = n;
  out.how[p] = e.how;
  out.state[p] = e.state;
  // The offsets are empty when no thresholds are kept per pair. Otherwise this pair owns two
  // slots, row item first.
  if (!out.pair_threshold_offsets.empty()) {
    double* shown = out.pair_thresholds.data() + out.pair_threshold_offsets[p];
    shown[0] = out.threshold_1[p];
    shown[1] = out.threshold_2[p];
  }
  if (o.interval_level) {
    const double level = *o.interval_level;
    store_interval(out, p,
                   given ? confidence_interval(cells, given[0], given[1], o, level, o.interval)
                         : confidence_interval(cells, o, level, o.interval));
  }
}

void store_ordinal_pair(matrix_result& out, std::size_t p, const ordinal_table& t,
                        std::uint64_t n, const double* given_rows, const double* given_cols,
                        const double* shown_rows, int shown_row_count, const double* shown_cols,
                        int shown_col_count, const matrix_options& o) {
  const polychoric_result f = polychoric(t, given_rows, given_cols, o, o.fit);
  const bool ok = f.state == status::ok;
  out.r[p] = f.r;
  out.se[p] = f.se;
  out.se_at_zero[p] = f.se_at_zero;
  out.p_value[p] = f.p_value;
  // An ordinal item may have several thresholds, so these single-value slots stay NaN and the full
  // lists go to pair_thresholds.
  out.threshold_1[p] = out.threshold_2[p] = kNaN;
  out.n[p] = n;
  out.how[p] = f.how;
  out.state[p] = f.state;
  double* shown = out.pair_thresholds.data() + out.pair_threshold_offsets[p];
  // Without given thresholds the caller's shown pointers are replaced by the estimated ones, but
  // its counts still drive the loops, so they must not exceed the number of thresholds in f.
  if (!given_rows) {
    shown_rows = f.row_thresholds;
    shown_cols = f.col_thresholds;
  }
  // Row thresholds come first, then column thresholds: with 3 and 2 of them, slots 0 to 2 hold the
  // rows and 3 to 4 the columns.
  for (int k = 0; k < shown_row_count; ++k) shown[k] = ok ? shown_rows[k] : kNaN;
  for (int k = 0; k < shown_col_count; ++k)
    shown[shown_row_count + k] = ok ? shown_cols[k] : kNaN;
  // No separate failure branch is needed, because store_fit checks f.state itself.
  if (o.fit) store_fit(out, p, f);
  if (o.interval_level) {
    const double level = *o.interval_level;
    store_interval(out, p,
                   given_rows ? confidence_interval(t, given_rows, given_cols, o, level, o.interval)
                              : confidence_interval(t, o, level, o.interval));
  }
}

}  // namespace tetrachoric::inline v2::detail
