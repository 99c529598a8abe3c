// The tetrachoric estimator as a library: one table or many, every fault
// returned as a value.
//
// C++17.  Nothing here ends the process, throws, or keeps state between
// calls: every function is reentrant and may run on many threads at once.
// The caller's floating-point environment is the same after a call as
// before it (raised flags stay raised, none are added, the rounding mode and
// the exception traps are kept); the estimator computes in round-to-nearest,
// with every trap off, whatever the caller had set, and reports only the
// faults of its own arithmetic.
//
//   const tetrachoric::result e = tetrachoric::estimate({30, 20, 10, 40});
//   if (e.state == tetrachoric::status::ok) use(e.r, e.se, e.p_value);
#ifndef TETRACHORIC_ESTIMATE_HPP
#define TETRACHORIC_ESTIMATE_HPP

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace tetrachoric {
inline namespace v2 {

// A 2 x 2 table of counts  a b / c d:  a and b form the first row, a and c
// the first column.  Counts need not be whole numbers.
struct table {
  double a, b, c, d;
};

// Why there is, or is not, an estimate.
enum class status {
  ok,                 // r, se and se_at_zero hold the estimate
  no_convergence,     // the iteration did not reach its tolerance
  bad_table,          // a negative cell, or an empty row or column
  division_by_zero,   // an arithmetic fault of the computation ...
  overflow,
  invalid_operation,  // ... also a cell that is NaN or infinite
  sqrt_of_negative,
  bad_options,        // options that make no sense together (see check()), or
                      // classic for an r x c table larger than 2 x 2
};

// How an estimate was obtained.
enum class method {
  series,          // Newton's method on the tetrachoric series
  quadrature,      // the secant method on a Gauss-Legendre quadrature
  closed_form,     // a symmetric table:  r = -cos(2 pi a / n)
  empty_diagonal,  // a and d, or b and c, both empty: r = -1 or +1
  no_association,  // ad = bc after the correction: r = 0
  newton,              // the exact algorithm: safeguarded Newton on the bivariate normal
  maximum_likelihood,  // given thresholds: Newton on the score of the likelihood
  monotone_path,       // an r x c table whose counts lie on a monotone path: r = -1 or +1
};

// The two algorithms.
//
// classic: the console program's algorithm, bit for bit: thresholds from
//   the AS 111 quantile, Newton's method on the tetrachoric series and the
//   secant method on a quadrature, stopped when the cell probability is
//   within 1e-6 of its target.  It keeps the half-unit correction whatever
//   `zero_cells` says.
// exact (the default): the thresholds h, k are the exact normal quantiles
//   of the corrected table's first-row and first-column proportions, and r
//   is the root in (-1, 1) of Phi2(h, k; r) = a'/n, to double precision.
//   The root is sought on the table's smallest cell, whose probability is
//   evaluated directly (Genz's bivariate normal method, relative error
//   about 1e-15), by Newton's method safeguarded by a bracket that stays
//   inside (-1, 1).  se is the classic formula's delta-method standard
//   error evaluated at that root with full-precision normal functions.  A
//   table whose root is not found gives no_convergence, never a number.
enum class algorithm {
  classic,
  exact,
};

// What the estimator does with empty cells (a table with an empty row or
// column is a bad_table under both conventions).
//
// keep_margins (the default, the classic rule): half a unit moves onto the
//   diagonal that holds the empty cell, so that every margin and the total
//   stay as entered: a or d empty gives a + 1/2, b - 1/2, c - 1/2, d + 1/2;
//   b or c empty the opposite.  An empty diagonal (a = d = 0, or b = c = 0)
//   gives r = -1 or +1 (method empty_diagonal, se 0).  A cell that the
//   correction would leave at or below 0 (a count below 1/2 beside the empty
//   one) makes the table a bad_table for the exact algorithm.
// replace: each empty cell becomes `zero_cell_value` and the other cells
//   stay, so the margins and the total change (R's psych, correct = 0.5).
//   An empty diagonal is estimated like any other table.  The classic
//   algorithm ignores this convention.
enum class zero_cells {
  keep_margins,
  replace,
};

// The value of an empty cell under zero_cells::replace when the caller
// gives none.
inline constexpr double default_zero_cell_value = 0.5;

// How to estimate.  Every member has a default; members added later will
// too.  The default algorithm is exact; the console program asks for classic.
// Options that make no sense together are refused by check() below, and
// every estimate with them has state bad_options.
struct options {
  tetrachoric::algorithm algorithm = tetrachoric::algorithm::exact;
  tetrachoric::zero_cells zero_cells = tetrachoric::zero_cells::keep_margins;
  // The value of an empty cell under zero_cells::replace; empty (not given)
  // means default_zero_cell_value.  Giving one under keep_margins is
  // refused, so that a value the caller meant is never silently ignored.
  std::optional<double> zero_cell_value = std::nullopt;
};

// A default-constructed result is "no estimate": state bad_table and every
// number of the estimate NaN.
struct result {
  static constexpr double no_estimate = std::numeric_limits<double>::quiet_NaN();

  status state = status::bad_table;  // ok, or why there is no estimate
  double r = no_estimate, se = no_estimate, se_at_zero = no_estimate;  // NaN unless state is ok
  double threshold_row = 0, threshold_col = 0;  // normal quantiles of the first row's / first column's proportion
  method how = method::series;
  int series_terms = 0;    // the series' term counter when how is series
  bool corrected = false;  // an empty cell was corrected (the half unit, or the replacement value)
  int statement = 0;       // for an arithmetic fault: the statement number the fatal report shows
  double p_value = no_estimate;  // the test of independence (below)
  int iterations = 0;            // the exact algorithm's Newton iterations
};
// r:           the tetrachoric correlation, in [-1, 1]; NaN unless state is ok.
// se:          its asymptotic standard error; se_at_zero, the standard error
//              when the true correlation is 0 (se equals it when r is 0);
//              both NaN unless state is ok.
// thresholds:  exact: the exact normal quantiles (AS 241) of the corrected
//              table's first-row and first-column proportions, set when
//              state is ok or no_convergence; given thresholds: the
//              caller's.  Classic: the values the console program prints,
//              from the table as entered: the margin a + b (a + c) over the total, both summed
//              in long double, rounded to double, through PPND.  Set when
//              state is ok or no_convergence, 0 otherwise.  A proportion
//              that rounds to 0 or 1 gives 0 (PPND's value outside (0, 1)).
//              NaN when the total summed so is beyond the double range,
//              though the estimate itself could be made (the console program
//              then ends with an overflow in its own statement 50).  Bit for
//              bit the console program's where long double is the x87
//              format.
// how:         for ok, the method of the estimate (exact: newton,
//              closed_form, empty_diagonal or no_association; given
//              thresholds: maximum_likelihood or empty_diagonal).  Classic,
//              for no_convergence, the phase that failed: series (Newton's method used up its 25
//              failed tests) or quadrature (the secant method did, or
//              stalled).  Otherwise series.
// series_terms: the term counter of the last series, one more than the
//              terms it summed (6 or more), when state is ok and how is
//              series; 0 otherwise.
// corrected:   a cell was empty and the table was corrected (the classic
//              algorithm: the half unit; the exact one: options.zero_cells);
//              set for ok and no_convergence.
// p_value:     for every ok result of either algorithm, the two-sided
//              asymptotic p of the test of independence, z = r / se_at_zero,
//              p = 2 (1 - Phi(|z|)), computed as erfc(|z| / sqrt 2); NaN
//              unless state is ok.
// iterations:  the Newton steps of the exact algorithm (0 when the table was
//              settled without iterating, and for classic).
// statement:   the statement of the classic algorithm at which the
//              arithmetic fault arose, as the console program's fatal report
//              names it ("... in TETRA at line 406"): 20 a cell NaN or
//              infinite, 60 the total, 70 the cross products, 71 the
//              proportions, 110 Yule's coefficient, 2xx the series, 3xx the
//              quadrature, 4xx the standard error, 5xx the one at zero;
//              0 for the other states and for the exact algorithm, whose
//              faults (a standard error beyond the double range) are
//              overflow or invalid_operation without a statement.

// The estimate of one table.  Never fails otherwise than through `state`.
result estimate(const table& t, const options& o = {}) noexcept;

// The estimate with the thresholds given by the caller (for example from
// all of an item's responses when a matrix has missing values); they need
// not match the table's margins.  Always the exact algorithm, whatever
// o.algorithm says.  r maximises the four-cell multinomial likelihood
//   l(rho) = sum over cells of n_i log P_i(h, k; rho)
// with h = threshold_row, k = threshold_col held fixed (Newton on the score
// in a bracket inside (-1, 1)), and
//   se = 1 / sqrt(I(r)),  I(rho) = n phi2(h, k; rho)^2 sum_i 1 / P_i,
// the Fisher information in rho with the thresholds treated as known;
// se_at_zero = 1 / sqrt(I(0)).  Zero cells follow o.zero_cells.  The
// options are checked first: besides check()'s verdict, o.algorithm
// classic gives bad_options here (the classic algorithm cannot hold
// thresholds fixed).  Then the table (a bad_table stays one whatever the
// thresholds); then a threshold that is not finite gives invalid_operation.
result estimate(const table& t, double threshold_row, double threshold_col,
                const options& o = {}) noexcept;

// The estimates of `count` tables, results[i] for tables[i], each exactly
// as the one-table estimate would give it; a fault in one table does not
// touch the others.  The floating-point environment is set up once for
// all of them, which makes this cheaper than a loop of single calls.
void estimate(const table* tables, result* results, std::size_t count,
              const options& o = {}) noexcept;

// The Wald interval of an ok result at confidence `level` (0 < level < 1),
// on Fisher's z scale:
//   tanh(atanh(r) -+ z se / (1 - r^2)),  z = Phi^-1((1 + level) / 2),
// and [r, r] where se is 0 (an empty diagonal) or r is -1 or +1 (a root
// within rounding of +-1).  NaN bounds for a result
// that is not ok or a level outside (0, 1).
struct interval {
  double lower, upper;
};
interval confidence_interval(const result& r, double level = 0.95) noexcept;

// The console program's integer method code of a result, TETRA's of
// <tetrachoric/classic.hpp>: 0 none, 1 quadrature, 2 closed form, 3 empty
// diagonal, 4 no association, 6 or more the series' term counter, 5 for
// newton and maximum_likelihood (a code the console program never shows);
// the codes 1, 2, 5 and 6 or more negated when the table was corrected.  For
// no_convergence 1 when the quadrature failed, 0 when the series did,
// never negated; 0 for the other states.
int method_code(const result& r) noexcept;

// The one verdict on options, before any table: ok, or bad_options when
//   - zero_cell_value is given but zero_cells is not replace;
//   - zero_cell_value is given and is not positive and finite (0, a
//     negative value, infinity or NaN);
// and the matrix options add theirs (<tetrachoric/matrix.hpp>).  Every
// estimate with options so refused has state bad_options, for every table.
status check(const options& o) noexcept;
// Why check(o) refuses: one sentence that names the options as this header
// does ("zero_cell_value applies only with zero_cells replace"), for a
// face to report; "" when check(o) is ok.
const char* check_message(const options& o) noexcept;

// ---------------------------------------------------------------------------
// The names of the enumerators
//
// For every public enum: all its values in the order of their codes
// (all_states[k] has the code k), to_string with each value's lower-case
// name (the enumerator's own: "ok", "no_convergence", ..., "series", ...),
// and from_string, which sets its argument and returns true for such a
// name, and returns false, leaving it as it was, for any other.  The
// command's choices and the packages' names are these.

inline constexpr std::array<status, 8> all_states{
    status::ok,       status::no_convergence,    status::bad_table,        status::division_by_zero,
    status::overflow, status::invalid_operation, status::sqrt_of_negative, status::bad_options};
inline constexpr std::array<method, 8> all_methods{
    method::series,         method::quadrature, method::closed_form,        method::empty_diagonal,
    method::no_association, method::newton,     method::maximum_likelihood, method::monotone_path};
inline constexpr std::array<algorithm, 2> all_algorithms{algorithm::classic, algorithm::exact};
inline constexpr std::array<tetrachoric::zero_cells, 2> all_zero_cells{
    zero_cells::keep_margins, zero_cells::replace};

// The name of a value that is none of the enumerators.
inline constexpr const char* unknown_name = "unknown";

constexpr const char* to_string(status s) noexcept {
  switch (s) {
    case status::ok: return "ok";
    case status::no_convergence: return "no_convergence";
    case status::bad_table: return "bad_table";
    case status::division_by_zero: return "division_by_zero";
    case status::overflow: return "overflow";
    case status::invalid_operation: return "invalid_operation";
    case status::sqrt_of_negative: return "sqrt_of_negative";
    case status::bad_options: return "bad_options";
  }
  return unknown_name;
}

constexpr const char* to_string(method m) noexcept {
  switch (m) {
    case method::series: return "series";
    case method::quadrature: return "quadrature";
    case method::closed_form: return "closed_form";
    case method::empty_diagonal: return "empty_diagonal";
    case method::no_association: return "no_association";
    case method::newton: return "newton";
    case method::maximum_likelihood: return "maximum_likelihood";
    case method::monotone_path: return "monotone_path";
  }
  return unknown_name;
}

constexpr const char* to_string(algorithm a) noexcept {
  switch (a) {
    case algorithm::classic: return "classic";
    case algorithm::exact: return "exact";
  }
  return unknown_name;
}

constexpr const char* to_string(zero_cells z) noexcept {
  switch (z) {
    case zero_cells::keep_margins: return "keep_margins";
    case zero_cells::replace: return "replace";
  }
  return unknown_name;
}

namespace detail {
// The value of `values` whose to_string is `name`.
template <class Enum, std::size_t N>
constexpr bool value_named(const std::array<Enum, N>& values, std::string_view name,
                           Enum& value) noexcept {
  for (const Enum v : values)
    if (name == to_string(v)) {
      value = v;
      return true;
    }
  return false;
}
}  // namespace detail

constexpr bool from_string(std::string_view name, status& value) noexcept {
  return detail::value_named(all_states, name, value);
}
constexpr bool from_string(std::string_view name, method& value) noexcept {
  return detail::value_named(all_methods, name, value);
}
constexpr bool from_string(std::string_view name, algorithm& value) noexcept {
  return detail::value_named(all_algorithms, name, value);
}
constexpr bool from_string(std::string_view name, zero_cells& value) noexcept {
  return detail::value_named(all_zero_cells, name, value);
}

}  // namespace v2
}  // namespace tetrachoric

#endif  // TETRACHORIC_ESTIMATE_HPP
