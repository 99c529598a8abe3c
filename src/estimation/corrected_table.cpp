// SYNOPSIS
//   corrected_table correct_zero_cells(table, convention, value);
//
// DESCRIPTION
//   The two zero-cell conventions.  keep_margins is the classic rule: the
//   half unit goes onto the diagonal holding the empty cell and comes off
//   the other, which keeps every margin; replace fills each empty cell with
//   the given value.  Two empty cells on different diagonals always make
//   an empty row or column, which no convention can estimate.

#include "estimation/corrected_table.h"

#include <cmath>
#include <initializer_list>

namespace tetrachoric::inline v2::detail {

corrected_table correct_zero_cells(const table& t, zero_cells convention, double value) noexcept {
  corrected_table out{status::ok, t.a, t.b, t.c, t.d, 0.0, false, 0};
  if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d)) {
    out.state = status::invalid_operation;
    return out;
  }
  if (t.a < 0.0 || t.b < 0.0 || t.c < 0.0 || t.d < 0.0) {
    out.state = status::bad_table;
    return out;
  }
  const bool main_empty = t.a == 0.0 || t.d == 0.0;
  const bool other_empty = t.b == 0.0 || t.c == 0.0;
  if (main_empty && other_empty) {  // an empty row or column
    out.state = status::bad_table;
    return out;
  }
  if (main_empty || other_empty) {
    out.corrected = true;
    if (convention == zero_cells::replace) {
      if (!(value > 0.0 && std::isfinite(value))) {
        out.state = status::bad_table;
        return out;
      }
      for (double* cell : {&out.a, &out.b, &out.c, &out.d})
        if (*cell == 0.0) *cell = value;
    } else {
      const double shift = main_empty ? 0.5 : -0.5;
      out.a += shift;
      out.b -= shift;
      out.c -= shift;
      out.d += shift;
      if (t.a == 0.0 && t.d == 0.0) out.empty_diagonal = -1;
      if (t.b == 0.0 && t.c == 0.0) out.empty_diagonal = 1;
      // The cells that gave up the half unit must stay positive.
      if (!(out.a > 0.0 && out.b > 0.0 && out.c > 0.0 && out.d > 0.0)) {
        out.state = status::bad_table;
        return out;
      }
    }
  }
  out.n = ((out.a + out.b) + out.c) + out.d;
  if (!std::isfinite(out.n)) out.state = status::overflow;
  return out;
}

}  // namespace tetrachoric::inline v2::detail
