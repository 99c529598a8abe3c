// The exact tetrachoric correlation: the root of Phi2(h, k; rho) = a'/n.
#pragma once

namespace tetrachoric {

// The thresholds of a table: the exact normal quantiles of its first-row
// and first-column proportions, each from its smaller tail.
struct thresholds {
  double row, col;
};
thresholds exact_thresholds(double a, double b, double c, double d, double n) noexcept;

struct root_result {
  bool converged;
  double rho;      // in (-1, 1) when converged
  int iterations;  // Newton steps taken
};

// The rho in (-1, 1) at which the model's cells at thresholds h (rows) and
// k (columns) have the proportions of the positive cells a b / c d (sum
// n).  Solved on the smallest cell, in the logarithm of its probability
// (nearly linear in rho even where the cell is tiny), by Newton's method
// kept inside a bracket [lo, hi] that starts as [-1, 1]: a step that leaves
// the bracket is replaced by bisection.  The first iterations use Genz's
// published method (absolute accuracy) until a step is below 1e-5 (1 -
// |rho|); the last ones the relative one until a step is below 1e-9 (1 -
// |rho|) (the next would be below 1e-18), or below half a unit in the last
// place, or the bracket has closed; at most 100 iterations each.
root_result tetrachoric_root(double a, double b, double c, double d, double n, double h,
                             double k) noexcept;

// Pearson's approximation cos(pi / (1 + sqrt(ad / bc))), exact for a table
// with both thresholds 0, the start of the iterations.
double pearson_start(double a, double b, double c, double d) noexcept;

}  // namespace tetrachoric
