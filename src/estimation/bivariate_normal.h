// The bivariate normal distribution function to double precision, with
// relative accuracy in the tails.
#pragma once

#include <cmath>

namespace tetrachoric::inline v2::detail {

// P(X < h, Y < k) for a standard bivariate normal pair with correlation rho,
// -1 <= rho <= 1, by Genz's refinement of the Drezner-Wesolowsky method.
// Relative error about 1e-15 for every probability above about 1e-300, so
// the probability of a small cell is evaluated directly and keeps its
// digits.  Infinite h or k are allowed; NaN gives NaN.
//
// `nodes` shares what depends on rho alone between calls (below); `tails`,
// when the caller has them, are normal_lower(h) and normal_lower(k), which
// the orthant would otherwise compute again.  Neither changes a bit of the
// result.
class plackett_nodes;
struct lower_tails {
  double h, k;
};
double bivariate_normal(double h, double k, double rho, plackett_nodes* nodes = nullptr,
                        const lower_tails* tails = nullptr) noexcept;

// The same by Genz's method as published: absolute error about 1e-15, so a
// small cell keeps fewer digits, for about a third of the time.  For
// iterations that only need to come near a root.
double bivariate_normal_absolute(double h, double k, double rho, plackett_nodes* nodes = nullptr,
                                 const lower_tails* tails = nullptr) noexcept;

// Genz's method with its 6-point rule up to |rho| = 0.75 (where it takes
// 12): absolute error below about 1e-8 there (1e-9 at 0.49), for half the
// time, for the first iterations of an estimate, whose last steps are
// taken on the accurate orthants.
double bivariate_normal_rough(double h, double k, double rho, plackett_nodes* nodes = nullptr,
                              const lower_tails* tails = nullptr) noexcept;

// Plackett's integral runs from 0 to asin(rho), and the sines at its
// quadrature nodes depend on rho alone.  The corners of one r x c table at
// one rho (and -rho) share them, and the arcsines, through one of these on
// the caller's stack: the orthants are bit for bit those computed without
// it, for a sixth of the sines.
class plackett_nodes {
 public:
  // The sines of a rule's nodes on [t0, t1], filled on first use; null
  // when every entry is taken.
  const double* sines(double t0, double t1, const double* rule_nodes, int half) noexcept;
  // std::asin(r) and std::sin(t), each kept for three arguments (those of
  // rho and -rho, and 0).
  double arcsine(double r) noexcept { return arcsines_.of(r); }
  double sine(double t) noexcept { return sines_.of(t); }

 private:
  static constexpr int kEntries = 6;  // three rules at rho and at -rho
  struct entry {
    double t0, t1;
    const double* nodes;
    double sines[20];
  };
  entry entries_[kEntries];
  int used_ = 0;

  template <double (*f)(double)>
  struct kept {
    double arg[3], value[3];
    int used = 0;
    double of(double x) noexcept {
      for (int e = 0; e < used; ++e)
        if (arg[e] == x && std::signbit(arg[e]) == std::signbit(x))
          return value[e];
      const double v = f(x);
      if (used < 3) {
        arg[used] = x;
        value[used++] = v;
      }
      return v;
    }
  };
  static double asin_of(double x) noexcept;
  static double sin_of(double x) noexcept;
  kept<asin_of> arcsines_;
  kept<sin_of> sines_;
};

// Its derivative in rho: the bivariate normal density at (h, k), 0 at
// |rho| = 1 unless h = k (rho = 1) or h = -k (rho = -1), where it is
// infinite.
double bivariate_density(double h, double k, double rho) noexcept;

// The same at many points for one rho, with 1 - rho^2 and the scale
// 2 pi sqrt(1 - rho^2) formed once: bit for bit bivariate_density.
class density_at_rho {
 public:
  explicit density_at_rho(double rho) noexcept;
  double operator()(double h, double k) const noexcept;

 private:
  double rho_, as_, scale_;
};

// The four cells of the table  a b / c d  under the model: the first row
// X < h, the first column Y < k.  Each is evaluated directly, so each keeps
// its relative accuracy; their sum is 1 to about 1e-15.
struct model_cells {
  double a, b, c, d;
};
model_cells model_cells_at(double h, double k, double rho) noexcept;

}  // namespace tetrachoric::inline v2::detail
