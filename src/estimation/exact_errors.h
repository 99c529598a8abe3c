// Standard errors of the exact algorithm and of given-threshold estimates.
#pragma once

namespace tetrachoric::inline v2::detail {

// The classic formula's delta-method standard error of r, evaluated with
// full-precision normal functions at (r, h, k), from the corrected cells
// a b / c d (sum n), h the row threshold and k the column threshold:
//   sqrt(V) / (n sqrt(n) phi2(h, k; r)),
//   V = (a + d)(b + c) / 4 + u_h^2 (a + c)(b + d) + u_k^2 (a + b)(c + d)
//       + 2 u_h u_k (ad - bc) + u_h (cd - ab) + u_k (bd - ac),
//   u_h = Phi((h - r k) / sqrt(1 - r^2)) - 1/2, u_k likewise,
// V summed as the equal sum of squares that cannot cancel.  `complement`
// is 1 - |r| of the unrounded root (root_result::complement), from which
// 1 - r^2 and h - r k are formed: the rounded r near +-1 keeps too few of
// their digits.  Formed through logarithms, so that a density that would
// underflow near |r| = 1 does not turn the error infinite; infinite only
// beyond the double range.
double delta_method_se(double a, double b, double c, double d, double n, double r,
                       double complement, double h, double k) noexcept;

// The standard error when the true correlation is 0, the classic formula
//   sqrt(p_row (1 - p_row) p_col (1 - p_col) / n) / (phi(h) phi(k)).
double se_at_zero_of(double a, double b, double c, double d, double n, double h,
                     double k) noexcept;

// 1 / sqrt(I(rho)), I the Fisher information in rho of n observations of
// the four cells with thresholds h and k known:
//   I = n phi2(h, k; rho)^2 (1/P_a + 1/P_b + 1/P_c + 1/P_d),
// at the unrounded root whose 1 - |rho| is `complement`.
double fisher_se(double n, double h, double k, double rho, double complement) noexcept;
// The same at a rho known only as a double (1 - |rho| from it).
inline double fisher_se(double n, double h, double k, double rho) noexcept {
  return fisher_se(n, h, k, rho, 1.0 - (rho < 0.0 ? -rho : rho));
}

}  // namespace tetrachoric::inline v2::detail
