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
//   if (e.state == tetrachoric::status::ok) use(e.r, e.se);
#ifndef TETRACHORIC_ESTIMATE_HPP
#define TETRACHORIC_ESTIMATE_HPP

#include <cstddef>

namespace tetrachoric {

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
};

// How an estimate was obtained.
enum class method {
  series,          // Newton's method on the tetrachoric series
  quadrature,      // the secant method on a Gauss-Legendre quadrature
  closed_form,     // a symmetric table:  r = -cos(2 pi a / n)
  empty_diagonal,  // a and d, or b and c, both empty: r = -1 or +1
  no_association,  // ad = bc after the correction: r = 0
};

enum class algorithm {
  classic,  // the console program's algorithm, bit for bit
};

// How to estimate.  Later releases add members, each with a default that
// keeps the results of this one.
struct options {
  tetrachoric::algorithm algorithm = tetrachoric::algorithm::classic;
};

struct result {
  status state;                         // ok, or why there is no estimate
  double r, se, se_at_zero;             // 0 unless state is ok
  double threshold_row, threshold_col;  // normal quantiles of the first row's / first column's proportion
  method how;
  int series_terms;  // the series' term counter when how is series
  bool corrected;    // the half-unit correction of an empty cell was applied
  int statement;     // for an arithmetic fault: the statement number the fatal report shows
};
// r:           the tetrachoric correlation, in [-1, 1].
// se:          its asymptotic standard error; se_at_zero, the standard error
//              when the true correlation is 0 (se equals it when r is 0).
// thresholds:  the values the console program prints, from the table as
//              entered: the margin a + b (a + c) over the total, both summed
//              in long double, rounded to double, through PPND.  Set when
//              state is ok or no_convergence, 0 otherwise.  A proportion
//              that rounds to 0 or 1 gives 0 (PPND's value outside (0, 1)).
//              NaN when the total summed so is beyond the double range,
//              though the estimate itself could be made (the console program
//              then ends with an overflow in its own statement 50).  Bit for
//              bit the console program's where long double is the x87
//              format.
// how:         for ok, the method of the estimate; for no_convergence, the
//              phase that failed: series (Newton's method used up its 25
//              failed tests) or quadrature (the secant method did, or
//              stalled).  Otherwise series.
// series_terms: the term counter of the last series, one more than the
//              terms it summed (6 or more), when state is ok and how is
//              series; 0 otherwise.
// corrected:   a cell was empty and the table got the half-unit correction;
//              set for ok and no_convergence.
// statement:   the statement of the classic algorithm at which the
//              arithmetic fault arose, as the console program's fatal report
//              names it ("... in TETRA at line 406"): 20 a cell NaN or
//              infinite, 60 the total, 70 the cross products, 71 the
//              proportions, 110 Yule's coefficient, 2xx the series, 3xx the
//              quadrature, 4xx the standard error, 5xx the one at zero;
//              0 for the other states.

// The estimate of one table.  Never fails otherwise than through `state`.
result estimate(const table& t, const options& o = {}) noexcept;

// The estimates of `count` tables, results[i] for tables[i], each exactly
// as the one-table estimate would give it; a fault in one table does not
// touch the others.  The floating-point environment is set up once for
// all of them, which makes this cheaper than a loop of single calls.
void estimate(const table* tables, result* results, std::size_t count,
              const options& o = {}) noexcept;

// The console program's integer method code of a result, TETRA's of
// <tetrachoric/classic.hpp>: 0 none, 1 quadrature, 2 closed form, 3 empty
// diagonal, 4 no association, 6 or more the series' term counter; the
// codes 1, 2 and 6 or more negated when the table was corrected.  For
// no_convergence 1 when the quadrature failed, 0 when the series did,
// never negated; 0 for the other states.
int method_code(const result& r) noexcept;

// Lower-case names ("ok", "no_convergence", ..., "series", ...), for output.
const char* to_string(status s) noexcept;
const char* to_string(method m) noexcept;

}  // namespace tetrachoric

#endif  // TETRACHORIC_ESTIMATE_HPP
