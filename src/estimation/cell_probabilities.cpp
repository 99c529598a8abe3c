// SYNOPSIS
//   arithmetic_error series_probability(rho, x_col, x_row, p_row, p_col,
//                                       density_zero, result);
//   arithmetic_error quadrature_probability(rho, x_col, x_row, p_quad);
//
// DESCRIPTION
//   Two evaluations of bivariate normal cell probabilities for the
//   tetrachoric estimator.  The series is the tetrachoric series of the
//   lower-left quadrant, P(X < h, Y < k) = Phi(h) Phi(k) + phi(h) phi(k) *
//   sum over j >= 1 of rho^j / j! He_(j-1)(h) He_(j-1)(k), summed with its
//   derivative in rho.  The quadrature is the 32-point Gauss-Legendre rule
//   for P(X > h, Y < k) = integral from h to 5 of phi(x) Phi((k - rho x) /
//   sqrt(1 - rho^2)) dx.  Every real constant is the single-precision value
//   nearest to its decimal value, widened to double: the estimator's results
//   are those of that arithmetic.
//
// REFERENCE
//   Pearson, K. (1900).  Mathematical contributions to the theory of
//   evolution VII: On the correlation of characters not quantitatively
//   measurable.  Phil. Trans. R. Soc. A, 195, 1-47 (the tetrachoric series).
//   Abramowitz, M. and Stegun, I. A. (1964).  Handbook of Mathematical
//   Functions, table 25.4 (the Gauss-Legendre nodes and weights).

#include "estimation/cell_probabilities.h"

#include <cmath>
#include <cstdint>

#include "estimation/floating_point_check.h"
#include "tetrachoric/classic.hpp"

namespace tetrachoric::inline v2::detail {
namespace {

namespace line = fault_line;

// When the running coefficient density * rho^j / j! falls to 1e-36 it is
// multiplied by 1e36 and the Hermite values by 1e-18 each, which keeps
// coefficient and Hermite values inside the double range while their
// product, the term, keeps its size (up to 1.0000000556882802 per rescaling,
// the widened constants not being exact reciprocals).
constexpr double kRescaleThreshold = 1.0000000359391298e-36;  // 1e-36f widened
constexpr double kRescaleFactor = 1.000000045813705e-18;      // 1e-18f widened
constexpr double kSmallTerm = 9.99999993922529e-09;           // 1e-8f widened
constexpr double kLeastFinalCounter = 6.0;                    // at least five terms
static_assert(kRescaleThreshold == double(1e-36f));
static_assert(kRescaleFactor == double(1e-18f));
static_assert(kSmallTerm == double(1e-8f));

constexpr double kUpperLimit = 5.0;                // the range of X is cut at 5
constexpr double kPointCut = -6.0;                 // a point whose z is below adds nothing
// sqrt(2 pi) = 2.5066282746310002 as a float.
constexpr double kFloatSqrtTwoPi = 2.5066282749176025;
constexpr double kHalf = 0.5;
static_assert(kFloatSqrtTwoPi == double(2.5066282746310002f));

// Positive nodes and weights of the 32-point Gauss-Legendre rule on [-1, 1],
// from the node nearest 1 down to the node nearest 0, each the float nearest
// to the exact value, widened.
constexpr double kNode[16] = {
    0.9972638487815857,  0.9856114983558655, 0.964762270450592,   0.9349060654640198,
    0.896321177482605,   0.849367618560791,  0.7944837808609009,  0.7321821451187134,
    0.663044273853302,   0.587715744972229,  0.506899893283844,   0.42135128378868103,
    0.33186858892440796, 0.2392873615026474, 0.14447195827960968, 0.048307664692401886};
constexpr double kWeight[16] = {
    0.007018609903752804, 0.01627439446747303,  0.025392064824700356, 0.03427386283874512,
    0.04283589869737625,  0.050998058170080185, 0.058684092015028,    0.06582222133874893,
    0.0723457932472229,   0.07819389551877975,  0.08331192284822464,  0.08765209466218948,
    0.09117387980222702,  0.09384439885616302,  0.09563872218132019,  0.09654008597135544};

constexpr bool all_widened_floats(const double (&values)[16]) {
  for (const double v : values)
    if (double(float(v)) != v) return false;
  return true;
}
static_assert(all_widened_floats(kNode) && all_widened_floats(kWeight));
static_assert(kNode[0] == double(0.997263861849481563545f) &&
              kNode[15] == double(0.048307665687738316235f) &&
              kWeight[0] == double(0.007018610009470096600f) &&
              kWeight[15] == double(0.096540088514727800567f));

}  // namespace

arithmetic_error series_probability(const double& rho, const double& x_col, const double& x_row,
                                    const double& p_row, const double& p_col,
                                    const double& density_zero, series_result& result) {
  double h_col_prev = 1.0;  // He_(j-1) and He_j at the column threshold
  double h_col = x_col;
  double h_row_prev = 1.0;  // and at the row threshold
  double h_row = x_row;
  double k = 1.0;
  std::int32_t small_run = 0;
  double p_sum = p_row * p_col;
  if (const arithmetic_error e = check_arithmetic(line::kSeriesStart, p_sum)) return e;
  double dp_sum = 0.0;
  double coef = density_zero;
  // Every statement of a pass is made of +, -, * and division by k or by
  // the rescale threshold: the value test finds its faults.
  do {
    if (std::fabs(coef) <= kRescaleThreshold) {
      coef = coef / kRescaleThreshold;
      h_col_prev = h_col_prev * kRescaleFactor;
      h_col = h_col * kRescaleFactor;
      h_row_prev = h_row_prev * kRescaleFactor;
      h_row = h_row * kRescaleFactor;
      if (const arithmetic_error e =
              check_finite(line::kSeriesRescale, coef, h_col_prev, h_col, h_row_prev, h_row))
        return e;
    }
    const double dterm = coef * h_col_prev * h_row_prev;
    if (const arithmetic_error e = check_finite(line::kSeriesDerivativeTerm, dterm)) return e;
    coef = coef * rho / k;
    if (const arithmetic_error e = check_finite(line::kSeriesCoefficient, coef)) return e;
    const double term = coef * h_col_prev * h_row_prev;
    if (const arithmetic_error e = check_finite(line::kSeriesTerm, term)) return e;
    ++small_run;
    if (std::fabs(term) > kSmallTerm) small_run = 0;
    p_sum = p_sum + term;
    dp_sum = dp_sum + dterm;
    if (const arithmetic_error e = check_finite(line::kSeriesSums, p_sum, dp_sum)) return e;
    // He_(j+1)(x) = x He_j(x) - j He_(j-1)(x), j = k.
    const double h_col_kept = h_col_prev;
    h_col_prev = h_col;
    h_col = x_col * h_col_prev - k * h_col_kept;
    const double h_row_kept = h_row_prev;
    h_row_prev = h_row;
    h_row = x_row * h_row_prev - k * h_row_kept;
    if (const arithmetic_error e = check_finite(line::kSeriesHermite, h_col, h_row)) return e;
    k = k + 1.0;
  } while (small_run < 2 || k < kLeastFinalCounter);
  result = {p_sum, dp_sum, k};
  return kNoError;
}

arithmetic_error quadrature_probability(const double& rho, const double& x_col, const double& x_row,
                                        double& p_quad) {
  double root;
  if (const arithmetic_error e = checked_sqrt(1.0 - rho * rho, line::kQuadratureRoot, root))
    return e;
  const double centre = (kUpperLimit + x_col) * kHalf;
  const double half_width = kUpperLimit - centre;
  if (const arithmetic_error e = check_arithmetic(line::kQuadratureInterval, centre, half_width))
    return e;
  double sum = 0.0;
  for (int i = 0; i < 16; ++i) {
    const double x1 = kNode[i] * half_width + centre;  // the node in the upper half
    const double x2 = centre - kNode[i] * half_width;  // its mirror in the lower half
    const double z1 = (x_row - rho * x1) / root;
    if (!(z1 < kPointCut))
      sum = sum + std::exp(-(x1 * x1 * kHalf)) * kWeight[i] * ALNORM(z1, false);
    if (const arithmetic_error e = check_arithmetic(line::kQuadratureUpperPoint, x1, z1, sum))
      return e;
    const double z2 = (x_row - rho * x2) / root;
    if (!(z2 < kPointCut))
      sum = sum + std::exp(-(x2 * x2 * kHalf)) * kWeight[i] * ALNORM(z2, false);
    if (const arithmetic_error e = check_arithmetic(line::kQuadratureLowerPoint, x2, z2, sum))
      return e;
  }
  p_quad = sum * half_width / kFloatSqrtTwoPi;
  return check_arithmetic(line::kQuadratureResult, p_quad);
}

}  // namespace tetrachoric::inline v2::detail
