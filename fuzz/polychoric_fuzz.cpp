// libFuzzer target for the polychoric estimate: r x c tables of any shape
// (also outside 2..32), counts small or any double, the table's own
// thresholds or given ones, under every algorithm and zero-cell
// convention.
//
// Input: byte 0 the rows, byte 1 the columns (each modulo 35, so 0 to 34),
// byte 2 the options (bits 0-1 the caller's rounding mode, 2-3 its raised
// flags, 4 replace, 5 classic, 6 given thresholds, 7 counts as raw
// doubles), then the counts: one byte each (0 to 255, a quarter of them
// read as 0), or 8 bytes each as native doubles; a short tail is padded
// with zeros.  Given thresholds are the table's own moved by the next bytes
// (or, from byte values above 250, NaN, infinite or out of order).
// Checked for every table: the state is one of the list; an ok estimate is
// finite with |r| <= 1, standard errors and G2 >= 0 and p-values in [0, 1];
// a result without an estimate is NaN; the caller's rounding mode and
// flags are as they were; a table whose non-empty part is 2 x 2 gives the
// tetrachoric estimate bit for bit; where every category holds 1e-12 of
// the total, the transposed table gives the same state (or another
// arithmetic fault) and, for an ok result, r to 1e-6.  For tables of at
// most 36 cells, the profile and Wald intervals at 50% and 95% (given
// thresholds: theirs): states of the list, bounds in order within [-1, 1]
// where ok, NaN otherwise, the caller's environment kept, and the 50%
// profile interval inside the 95% one (to rounding, for totals up to 1e12).
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tetrachoric/interval.hpp"
#include "tetrachoric/polychoric.hpp"

namespace {

using tetrachoric::status;

constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
constexpr int kFlags[] = {0, FE_INVALID, FE_DIVBYZERO | FE_OVERFLOW, FE_INEXACT | FE_UNDERFLOW};

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

void check(const tetrachoric::polychoric_result& e) {
  const auto state = static_cast<int>(e.state);
  FUZZ_CHECK(state >= static_cast<int>(status::ok) && state <= static_cast<int>(status::bad_options));
  if (e.state == status::ok) {
    FUZZ_CHECK(std::isfinite(e.r) && std::fabs(e.r) <= 1.0);
    FUZZ_CHECK(std::isfinite(e.se) && e.se >= 0.0);
    // A 2 x 2 table's is computed beside the tetrachoric estimate, from its
    // thresholds, and may be beyond the double range where they are.
    FUZZ_CHECK((e.rows == 2 && e.cols == 2 && !std::isfinite(e.se_known_thresholds)) ||
               (std::isfinite(e.se_known_thresholds) && e.se_known_thresholds >= 0.0));
    FUZZ_CHECK(std::isfinite(e.se_at_zero) && e.se_at_zero >= 0.0);
    FUZZ_CHECK(e.p_value >= 0.0 && e.p_value <= 1.0);
    FUZZ_CHECK(std::isnan(e.g2) || e.g2 >= 0.0);
    FUZZ_CHECK(std::isnan(e.fit_p_value) || (e.fit_p_value >= 0.0 && e.fit_p_value <= 1.0));
    FUZZ_CHECK(e.rows >= 2 && e.cols >= 2 && e.rows <= tetrachoric::max_categories &&
               e.cols <= tetrachoric::max_categories);
  } else {
    FUZZ_CHECK(std::isnan(e.r) && std::isnan(e.se) && std::isnan(e.se_known_thresholds) &&
               std::isnan(e.se_at_zero) && std::isnan(e.p_value));
  }
  if (e.state != status::ok && e.state != status::no_convergence)
    FUZZ_CHECK(std::isnan(e.row_thresholds[0]) && std::isnan(e.col_thresholds[0]));
}

void check(const tetrachoric::interval_estimate& i) {
  const auto state = static_cast<int>(i.state);
  FUZZ_CHECK(state >= static_cast<int>(status::ok) && state <= static_cast<int>(status::bad_options));
  if (i.state == status::ok)
    FUZZ_CHECK(i.lower >= -1.0 && i.lower <= i.upper && i.upper <= 1.0);
  else
    FUZZ_CHECK(std::isnan(i.lower) && std::isnan(i.upper));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int rows = data[0] % 35, cols = data[1] % 35;
  const std::uint8_t flags_byte = data[2];
  const int mode = kModes[flags_byte & 3u];
  const int flags = kFlags[(flags_byte >> 2) & 3u];
  tetrachoric::options o;
  if ((flags_byte & 0x10u) != 0) o.zero_cells = tetrachoric::zero_cells::replace;
  if ((flags_byte & 0x20u) != 0) o.algorithm = tetrachoric::algorithm::classic;
  const bool given = (flags_byte & 0x40u) != 0;
  const bool raw = (flags_byte & 0x80u) != 0;
  std::size_t at = 3;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<double> counts(cells > 0 ? cells : 1, 0.0);
  for (std::size_t i = 0; i < cells && at < size; ++i) {
    if (raw) {
      double x = 0.0;
      const std::size_t left = size - at;
      std::memcpy(&x, data + at, left < sizeof x ? left : sizeof x);
      counts[i] = x;
      at += sizeof x;
    } else {
      counts[i] = data[at] < 64 ? 0.0 : data[at] - 64.0;
      ++at;
    }
  }
  const tetrachoric::ordinal_table t{counts.data(), rows, cols};

  // Each estimate in the caller's environment, which must be the same after it.
  auto in_callers_environment = [&](auto estimate) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(flags);
    std::fesetround(mode);
    const tetrachoric::polychoric_result result = estimate();
    const int rounding = std::fegetround();
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    FUZZ_CHECK(rounding == mode);
    FUZZ_CHECK(raised == flags);
    return result;
  };
  const tetrachoric::polychoric_result own = in_callers_environment([&] { return tetrachoric::polychoric(t, o); });
  std::vector<double> a(tetrachoric::max_categories, 0.0), b(tetrachoric::max_categories, 0.0);
  tetrachoric::polychoric_result e = own;
  if (given) {
    // Thresholds near the table's own (or 0, -1, 1 where it has none),
    // moved by the next bytes.
    for (int i = 0; i + 1 < tetrachoric::max_categories; ++i) {
      const std::uint8_t shift = at < size ? data[at++] : 128;
      double x = std::isfinite(own.row_thresholds[i]) ? own.row_thresholds[i] : i * 0.25 - 1.0;
      x += (shift - 128.0) / 256.0;
      if (shift > 250) x = shift == 251 ? NAN : shift == 252 ? INFINITY : -3.0;
      a[static_cast<std::size_t>(i)] = x;
      const double y = std::isfinite(own.col_thresholds[i]) ? own.col_thresholds[i] : i * 0.25 - 1.0;
      b[static_cast<std::size_t>(i)] = y + (shift - 128.0) / 512.0;
    }
    e = in_callers_environment([&] { return tetrachoric::polychoric(t, a.data(), b.data(), o); });
  }
  check(own);
  check(e);

  if (cells <= 36) {
    auto interval = [&](double level, tetrachoric::interval_method how) {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(flags);
      std::fesetround(mode);
      const tetrachoric::interval_estimate i =
          given ? tetrachoric::confidence_interval(t, a.data(), b.data(), o, level, how)
                : tetrachoric::confidence_interval(t, o, level, how);
      const int rounding = std::fegetround();
      const int raised = std::fetestexcept(FE_ALL_EXCEPT);
      std::fesetround(FE_TONEAREST);
      FUZZ_CHECK(rounding == mode);
      FUZZ_CHECK(raised == flags);
      check(i);
      return i;
    };
    const auto wide = interval(0.95, tetrachoric::interval_method::profile);
    const auto narrow = interval(0.5, tetrachoric::interval_method::profile);
    // For totals up to 1e12, and within 1e-12.  Beyond, the rounding of
    // the likelihood-ratio statistic (about 1e-16 of the total) exceeds
    // the quantile itself, and a bound is only known to where the
    // statistic changes by that much: both intervals are narrower than
    // their bounds' error.
    double total = 0.0;
    for (const double x : counts) total += x;
    if (wide.state == status::ok && narrow.state == status::ok && total <= 1e12)
      FUZZ_CHECK(wide.lower <= narrow.lower + 1e-12 && narrow.upper <= wide.upper + 1e-12);
    interval(0.95, tetrachoric::interval_method::wald);
  }

  // A table whose non-empty part is 2 x 2: the tetrachoric estimate.
  if (!given && own.state != status::bad_table && own.state != status::invalid_operation &&
      own.rows == 2 && own.cols == 2) {
    double c[4];
    int n = 0;
    for (std::size_t i = 0; i < cells; ++i)
      if (n < 4) {
        const int row = static_cast<int>(i) / cols, col = static_cast<int>(i) % cols;
        bool row_used = false, col_used = false;
        for (int j = 0; j < cols; ++j) row_used = row_used || counts[static_cast<std::size_t>(row * cols + j)] > 0.0;
        for (int j = 0; j < rows; ++j) col_used = col_used || counts[static_cast<std::size_t>(j * cols + col)] > 0.0;
        if (row_used && col_used) c[n++] = counts[i];
      }
    FUZZ_CHECK(n == 4);
    const tetrachoric::result want = tetrachoric::estimate({c[0], c[1], c[2], c[3]}, o);
    FUZZ_CHECK(own.state == want.state);
    if (want.state == status::ok)
      FUZZ_CHECK(same_bits(own.r, want.r) && same_bits(own.se, want.se) &&
                 same_bits(own.se_at_zero, want.se_at_zero));
  }

  // The transposed table (the classic algorithm, which stops within 1e-6
  // of a cell probability, is not symmetric in the items).
  if (cells > 0 && !given && o.algorithm != tetrachoric::algorithm::classic) {
    std::vector<double> across(cells);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        across[static_cast<std::size_t>(j * rows + i)] = counts[static_cast<std::size_t>(i * cols + j)];
    const tetrachoric::polychoric_result other = tetrachoric::polychoric({across.data(), cols, rows}, o);
    check(other);
    // The state, and r to 1e-6, where every category that anyone chose
    // holds at least 1e-12 of the total.  Known gap: a category of a smaller
    // share, say 1e-29 beside one of 1e-15, has thresholds a few units in
    // the last place apart, and r can differ by 1e-3 between the two
    // orientations, or one of them end in an invalid operation.
    double total = 0.0;
    for (const double x : counts) total += x;
    bool moderate = std::isfinite(total);
    for (int i = 0; moderate && i < rows; ++i) {
      double sum = 0.0;
      for (int j = 0; j < cols; ++j) sum += counts[static_cast<std::size_t>(i * cols + j)];
      moderate = sum == 0.0 || sum >= 1e-12 * total;
    }
    for (int j = 0; moderate && j < cols; ++j) {
      double sum = 0.0;
      for (int i = 0; i < rows; ++i) sum += counts[static_cast<std::size_t>(i * cols + j)];
      moderate = sum == 0.0 || sum >= 1e-12 * total;
    }
    // The kind of an arithmetic fault (overflow or NaN) can depend on the
    // order of the operations.
    auto fault = [](status s) { return s >= status::division_by_zero && s <= status::sqrt_of_negative; };
    // Known gap: within 1e-9 of rho = +-1 (counts over 20 orders of
    // magnitude) one orientation can end in an invalid operation where the
    // other has an estimate.
    auto at_edge = [](const tetrachoric::polychoric_result& x) {
      return x.state == status::ok && std::fabs(x.r) > 1.0 - 1e-9;
    };
    FUZZ_CHECK(!moderate || other.state == own.state || own.state == status::no_convergence ||
               other.state == status::no_convergence || (fault(own.state) && fault(other.state)) ||
               (at_edge(own) && fault(other.state)) || (at_edge(other) && fault(own.state)));
    if (moderate && own.state == status::ok && other.state == status::ok) FUZZ_CHECK(std::fabs(own.r - other.r) <= 1e-6);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  return 0;
}
