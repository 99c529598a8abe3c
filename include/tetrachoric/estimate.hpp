// The tetrachoric estimator as a library: one table or many, every fault
// returned as a value.
//
// C++17.  Nothing here ends the process, throws, or keeps state between
// calls: every function is reentrant and may run on many threads at once.
// The caller's floating-point environment is the same after a call as
// before it (raised flags stay raised, none are added, the rounding mode is
// kept); the estimator computes in round-to-nearest whatever mode is set.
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

// The estimate of one table.
result estimate(const table& t, const options& o = {}) noexcept;

// The estimates of `count` tables, results[i] for tables[i].
void estimate(const table* tables, result* results, std::size_t count,
              const options& o = {}) noexcept;

// The console program's integer method code of a result: 0 none, 1
// quadrature, 2 closed form, 3 empty diagonal, 4 no association, 6 or more
// the series' term counter; negated when the table was corrected.
int method_code(const result& r) noexcept;

// Lower-case names ("ok", "no_convergence", ..., "series", ...), for output.
const char* to_string(status s) noexcept;
const char* to_string(method m) noexcept;

}  // namespace tetrachoric

#endif  // TETRACHORIC_ESTIMATE_HPP
