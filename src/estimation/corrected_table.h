// The zero-cell conventions of the exact algorithm.
#pragma once

#include "tetrachoric/estimate.hpp"

namespace tetrachoric::inline v2::detail {

// The table the exact algorithm estimates, after its zero-cell convention
// (tetrachoric/estimate.hpp describes both).
struct corrected_table {
  status state;        // ok, bad_table, or invalid_operation for a cell that is not finite
  double a, b, c, d;   // the corrected cells, all positive when state is ok ...
  double n;            // ... and their sum
  bool corrected;      // an empty cell was corrected
  int empty_diagonal;  // -1 (a = d = 0) or +1 (b = c = 0) under keep_margins, else 0
};

corrected_table correct_zero_cells(const table& t, zero_cells convention, double value) noexcept;

}  // namespace tetrachoric::inline v2::detail
