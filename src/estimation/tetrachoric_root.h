// The exact tetrachoric correlation: the root of Phi2(h, k; rho) = a'/n.
#pragma once

namespace tetrachoric::inline v2::detail {

// The thresholds of a table: the exact normal quantiles of its first-row
// and first-column proportions, each from its smaller tail.
struct table_thresholds {
  double row, col;
};
table_thresholds exact_thresholds(double a, double b, double c, double d, double n) noexcept;

struct root_result {
  bool converged;
  double rho;      // in (-1, 1) when converged
  int iterations;  // Newton steps taken
  // 1 - |rho| of the root before it was rounded to rho: the last Newton
  // step's own terms, (1 - |rho_i|) -+ step, keep the relative accuracy that
  // 1 - |rho| loses near +-1 (where rho holds only 1e-16 of it).
  double complement = 0.0;
};

// 1 - |rho + step| from the terms of a Newton step: 1 - |rho| is exact for
// |rho| >= 1/2 (Sterbenz), and the step is added to it rather than to rho,
// whose rounding near +-1 would take all but a few digits of the
// difference.
inline double complement_after(double rho, double step) noexcept {
  return rho + step >= 0.0 ? (1.0 - rho) - step : (1.0 + rho) + step;
}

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

// ad / bc, and whether ad = bc, for positive cells, as a double of unbounded
// exponent would give them: the products of large or small cells leave the
// double range (30e153 * 40e153 overflows, 1e-170 * 1e-170 underflows).
// products_equal compares the two products each rounded to 53 bits, as
// a * d == b * c does wherever neither leaves the range.
double cross_product_ratio(double a, double b, double c, double d) noexcept;
bool products_equal(double a, double b, double c, double d) noexcept;

}  // namespace tetrachoric::inline v2::detail
