// libFuzzer target for the library's estimator: tables of any four doubles,
// under the classic algorithm and the exact one with both zero-cell
// conventions, and with options the library refuses.
//
// The input is read as 32-byte tables (a, b, c, d, native doubles; a short
// tail is padded with zeros), the first byte also choosing the caller's
// rounding mode and raised flags.  Checked for every table: the state is
// one of the list, an estimate is finite with |r| <= 1 and standard errors
// >= 0, a result without an estimate is NaN where the header says so, a
// statement is set exactly for an arithmetic fault, the caller's rounding
// mode and flags are as they were, and the many-table call gives the same
// results, bit for bit.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tetrachoric/estimate.hpp"

namespace {

using tetrachoric::status;

constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
constexpr int kFlags[] = {0, FE_INVALID, FE_DIVBYZERO | FE_OVERFLOW, FE_INEXACT | FE_UNDERFLOW};

void check(const tetrachoric::result& e, bool classic) {
  const auto state = static_cast<int>(e.state);
  // Valid options: never bad_options.
  FUZZ_CHECK(state >= static_cast<int>(status::ok) &&
             state <= static_cast<int>(status::sqrt_of_negative));
  const bool fault = state >= static_cast<int>(status::division_by_zero) &&
                     state <= static_cast<int>(status::sqrt_of_negative);
  FUZZ_CHECK((e.statement != 0) == (fault && classic));  // the exact algorithm has no statements
  if (!classic && e.state == status::ok) {
    FUZZ_CHECK(e.p_value >= 0.0 && e.p_value <= 1.0);
    // |r| = 1 for an empty diagonal, and for a root within rounding of
    // +-1 (a table as lopsided as 3.7e19, 2.8e-135 / 2.8e-135, 3.7e19).
    FUZZ_CHECK(std::fabs(e.r) < 1.0 || e.how == tetrachoric::method::empty_diagonal ||
               e.how == tetrachoric::method::closed_form || e.how == tetrachoric::method::newton);
  }
  if (e.state == status::ok) {
    FUZZ_CHECK(std::isfinite(e.r) && std::fabs(e.r) <= 1.0);
    FUZZ_CHECK(std::isfinite(e.se) && e.se >= 0.0);
    FUZZ_CHECK(std::isfinite(e.se_at_zero) && e.se_at_zero >= 0.0);
  } else {
    FUZZ_CHECK(std::isnan(e.r) && std::isnan(e.se) && std::isnan(e.se_at_zero) &&
               std::isnan(e.p_value));
  }
  if (e.state != status::ok && e.state != status::no_convergence)
    FUZZ_CHECK(e.threshold_row == 0.0 && e.threshold_col == 0.0 && !e.corrected);
}

bool same(const tetrachoric::result& x, const tetrachoric::result& y) {
  return x.state == y.state && std::memcmp(&x.r, &y.r, sizeof x.r) == 0 &&
         std::memcmp(&x.se, &y.se, sizeof x.se) == 0 &&
         std::memcmp(&x.se_at_zero, &y.se_at_zero, sizeof x.se_at_zero) == 0 &&
         std::memcmp(&x.threshold_row, &y.threshold_row, sizeof x.threshold_row) == 0 &&
         std::memcmp(&x.threshold_col, &y.threshold_col, sizeof x.threshold_col) == 0 &&
         x.how == y.how && x.series_terms == y.series_terms && x.corrected == y.corrected &&
         x.statement == y.statement && tetrachoric::method_code(x) == tetrachoric::method_code(y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = kModes[data[0] & 3u];
  const int flags = kFlags[(data[0] >> 2) & 3u];
  std::vector<tetrachoric::table> tables;
  for (std::size_t at = 0; at < size; at += sizeof(tetrachoric::table)) {
    double cells[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t left = size - at;
    std::memcpy(cells, data + at, left < sizeof cells ? left : sizeof cells);
    tables.push_back({cells[0], cells[1], cells[2], cells[3]});
  }

  tetrachoric::options replace;
  replace.zero_cells = tetrachoric::zero_cells::replace;
  for (const tetrachoric::options& o :
       {tetrachoric::options{tetrachoric::algorithm::classic}, tetrachoric::options{}, replace}) {
    const bool classic = o.algorithm == tetrachoric::algorithm::classic;
    std::vector<tetrachoric::result> one_by_one;
    for (const tetrachoric::table& t : tables) {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(flags);
      std::fesetround(mode);
      const tetrachoric::result e = tetrachoric::estimate(t, o);
      const int rounding = std::fegetround();
      const int raised = std::fetestexcept(FE_ALL_EXCEPT);
      std::fesetround(FE_TONEAREST);
      FUZZ_CHECK(rounding == mode);
      FUZZ_CHECK(raised == flags);
      check(e, classic);
      one_by_one.push_back(e);
    }
    std::vector<tetrachoric::result> at_once(tables.size());
    tetrachoric::estimate(tables.data(), at_once.data(), tables.size(), o);
    for (std::size_t i = 0; i < tables.size(); ++i) FUZZ_CHECK(same(at_once[i], one_by_one[i]));
  }
  // Options the library refuses: every table, whatever it holds, is
  // bad_options with no estimate.
  tetrachoric::options refused;
  refused.zero_cell_value = tables[0].a;  // given without replace
  for (const tetrachoric::table& t : tables) {
    const tetrachoric::result e = tetrachoric::estimate(t, refused);
    FUZZ_CHECK(e.state == status::bad_options && std::isnan(e.r) && std::isnan(e.se));
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  return 0;
}
