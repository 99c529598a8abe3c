// The polychoric estimate: against the mpmath references of
// tests/reference/polychoric_reference.txt, the 2 x 2 estimate through the
// polychoric path bit for bit, the symmetries of the model, the tables
// settled without iterating, the states, the caller's environment, and the
// model's derivatives against differences of its own cells.
#include "tetrachoric/polychoric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "estimation/polychoric_model.h"
#include "support/reference_data.h"

namespace tetrachoric::inline v2 {
namespace {

using detail::cell_scores;
using detail::cell_scores_at;
using detail::complete_grid;
using detail::evaluate_model;
using detail::extend_model;
using detail::rho_derivatives;
using detail::model_table;
using detail::polychoric_grid;
using detail::score_derivatives;
using detail::score_derivatives_at;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct reference {
  bool given;
  int rows, cols;
  options o;
  std::vector<double> counts, a, b;
  double r, se, se_known, se_at_zero, p_value, g2, fit_p;
};

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// The lines of tests/reference/polychoric_reference.txt (its generator's
// docstring gives the fields).
std::vector<reference> read_references() {
  std::vector<reference> all;
  for (const auto& row : testing_support::reference_rows("polychoric_reference.txt")) {
    reference x{};
    x.given = row.at(0) == "given";
    x.rows = std::stoi(row.at(1));
    x.cols = std::stoi(row.at(2));
    x.o.zero_cells = row.at(3) == "replace" ? zero_cells::replace : zero_cells::keep_margins;
    if (x.o.zero_cells == zero_cells::replace) x.o.zero_cell_value = number(row.at(4));
    std::size_t at = 5;
    for (int i = 0; i < x.rows * x.cols; ++i) x.counts.push_back(number(row.at(at++)));
    for (int i = 0; i + 1 < x.rows; ++i) x.a.push_back(number(row.at(at++)));
    for (int j = 0; j + 1 < x.cols; ++j) x.b.push_back(number(row.at(at++)));
    double* fields[] = {&x.r, &x.se, &x.se_known, &x.se_at_zero, &x.p_value, &x.g2, &x.fit_p};
    for (double* f : fields) *f = number(row.at(at++));
    if (at != row.size()) throw std::runtime_error("polychoric_reference.txt: a line of the wrong length");
    all.push_back(x);
  }
  return all;
}

polychoric_result run(const reference& x) {
  const ordinal_table t{x.counts.data(), x.rows, x.cols};
  return x.given ? polychoric(t, x.a.data(), x.b.data(), x.o) : polychoric(t, x.o);
}

std::string describe(const reference& x) {
  std::string text = (x.given ? "given " : "") + std::to_string(x.rows) + "x" + std::to_string(x.cols) +
                     (x.o.zero_cells == zero_cells::replace ? " replace:" : ":");
  for (const double c : x.counts) text += " " + std::to_string(static_cast<long long>(c));
  return text;
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

void expect_relative(double got, double want, double tolerance, const char* what) {
  EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want) + 1e-300)
      << what << ": " << got << " against " << want;
}

// The size of the logarithm of a p-value, by which its relative error
// grows: 1 for p near 1.
double log_size(double p) { return std::fmax(1.0, -std::log(std::fmax(p, 1e-300))); }

TEST(Polychoric, MatchesTheFortyDigitReferences) {
  const std::vector<reference> all = read_references();
  ASSERT_GE(all.size(), 90u);
  double worst_r = 0.0, worst_se = 0.0, worst_known = 0.0;
  for (const reference& x : all) {
    SCOPED_TRACE(describe(x));
    const polychoric_result got = run(x);
    ASSERT_EQ(got.state, status::ok);
    EXPECT_EQ(got.how, method::maximum_likelihood);
    for (std::size_t i = 0; i < x.a.size(); ++i)
      if (std::isinf(x.a[i]))
        EXPECT_EQ(got.row_thresholds[i], x.a[i]);
      else
        EXPECT_NEAR(got.row_thresholds[i], x.a[i], 1e-15 * std::fmax(1.0, std::fabs(x.a[i])));
    for (std::size_t j = 0; j < x.b.size(); ++j)
      if (std::isinf(x.b[j]))
        EXPECT_EQ(got.col_thresholds[j], x.b[j]);
      else
        EXPECT_NEAR(got.col_thresholds[j], x.b[j], 1e-15 * std::fmax(1.0, std::fabs(x.b[j])));
    EXPECT_NEAR(got.r, x.r, 1e-12);
    expect_relative(got.se, x.se, 1e-9, "se");
    expect_relative(got.se_known_thresholds, x.se_known, 1e-9, "se_known_thresholds");
    expect_relative(got.se_at_zero, x.se_at_zero, 1e-12, "se_at_zero");
    // The p-values are as exact as their arguments allow: r / se_at_zero
    // and G2 carry about 1e-12 of relative error, times the size of the
    // logarithm of a small p.
    expect_relative(got.p_value, x.p_value, 1e-10 * log_size(x.p_value), "p_value");
    EXPECT_NEAR(got.g2, x.g2, 1e-9 * std::fmax(1.0, x.g2));
    expect_relative(got.fit_p_value, x.fit_p, 1e-7 * log_size(x.fit_p), "fit_p_value");
    EXPECT_EQ(got.fit_df, x.given ? x.rows * x.cols - 2 : got.rows * got.cols - got.rows - got.cols);
    worst_r = std::fmax(worst_r, std::fabs(got.r - x.r));
    worst_se = std::fmax(worst_se, std::fabs(got.se - x.se) / x.se);
    worst_known = std::fmax(worst_known, std::fabs(got.se_known_thresholds - x.se_known) / x.se_known);
  }
  std::printf("%zu tables: worst |r - reference| %.2g, se %.2g relative, se_known_thresholds %.2g relative\n",
              all.size(), worst_r, worst_se, worst_known);
}

void expect_same(const polychoric_result& got, const result& want) {
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.how, want.how);
  EXPECT_EQ(got.iterations, want.iterations);
  EXPECT_EQ(got.corrected, want.corrected);
  if (want.state != status::ok) return;
  EXPECT_TRUE(same_bits(got.r, want.r)) << got.r << " " << want.r;
  EXPECT_TRUE(same_bits(got.se, want.se));
  EXPECT_TRUE(same_bits(got.se_at_zero, want.se_at_zero));
  EXPECT_TRUE(same_bits(got.p_value, want.p_value));
}

// Through the polychoric path a 2 x 2 table, also one with empty rows and
// columns around it, is the tetrachoric estimate, bit for bit, under every
// algorithm and zero-cell convention.
TEST(Polychoric, TwoByTwoIsTheTetrachoricEstimateBitForBit) {
  const table tables[] = {{30, 20, 10, 40}, {0, 10, 10, 20}, {5000, 40, 30, 2}, {40, 10, 10, 40},
                          {10, 0, 0, 10},   {2733, 8818, 172, 0}, {0.5, 7, 3, 9.25}, {25, 25, 25, 24}};
  options replace;
  replace.zero_cells = zero_cells::replace;
  const options all[] = {options{}, replace, options{algorithm::classic}};
  for (const table& c : tables) {
    for (const options& o : all) {
      SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) + " " +
                   std::to_string(c.d) + " algorithm " + std::to_string(static_cast<int>(o.algorithm)));
      const result want = estimate(c, o);
      const double plain[] = {c.a, c.b, c.c, c.d};
      expect_same(polychoric({plain, 2, 2}, o), want);
      // The same cells inside a 4 x 3 table: rows 1 and 3, columns 0 and 2.
      const double padded[] = {0, 0, 0, c.a, 0, c.b, 0, 0, 0, c.c, 0, c.d};
      const polychoric_result got = polychoric({padded, 4, 3}, o);
      expect_same(got, want);
      if (want.state == status::ok) {
        EXPECT_EQ(got.row_thresholds[0], -HUGE_VAL);
        EXPECT_TRUE(same_bits(got.row_thresholds[1], want.threshold_row));
        EXPECT_TRUE(same_bits(got.row_thresholds[2], want.threshold_row));  // row 2 is empty
        EXPECT_TRUE(same_bits(got.col_thresholds[0], want.threshold_col));
        EXPECT_TRUE(same_bits(got.col_thresholds[1], want.threshold_col));
        EXPECT_EQ(got.g2, 0.0);
        EXPECT_EQ(got.fit_df, 0);
        EXPECT_TRUE(std::isnan(got.fit_p_value));
      }
      const double h[] = {0.1}, k[] = {-0.3};
      expect_same(polychoric({plain, 2, 2}, h, k, o), estimate(c, h[0], k[0], o));
    }
  }
}

std::vector<double> transposed(const std::vector<double>& n, int rows, int cols) {
  std::vector<double> t(n.size());
  const auto r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(cols);
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) t[j * r + i] = n[i * c + j];
  return t;
}

std::vector<double> rows_reversed(const std::vector<double>& n, int rows, int cols) {
  std::vector<double> t(n.size());
  const auto r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(cols);
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) t[(r - 1 - i) * c + j] = n[i * c + j];
  return t;
}

// The model is symmetric in the two items and in the order of the
// categories: transposing the table keeps r, reversing one item's
// categories negates it, reversing both keeps it; the standard errors
// stay.
TEST(Polychoric, TransposingAndReversingKeepTheEstimate) {
  const std::vector<std::pair<std::vector<double>, std::pair<int, int>>> tables = {
      {{20, 10, 5, 10, 30, 10, 5, 10, 20}, {3, 3}},
      {{1, 0, 3, 12, 40, 7, 0, 2, 9, 30, 1, 1}, {3, 4}},
      {{5000, 300, 2, 0, 0, 120, 900, 40, 3, 1, 0, 10, 400, 600, 30}, {3, 5}},
      {{3, 1, 0, 0, 1, 0, 5, 2, 0, 0, 0, 1, 6, 3, 0, 0, 0, 2, 8, 1, 0, 0, 0, 1, 9}, {5, 5}}};
  for (const auto& [n, shape] : tables) {
    const auto [rows, cols] = shape;
    const polychoric_result base = polychoric({n.data(), rows, cols});
    ASSERT_EQ(base.state, status::ok);
    const std::vector<double> t = transposed(n, rows, cols);
    const std::vector<double> flipped = rows_reversed(n, rows, cols);
    const std::vector<double> both = rows_reversed(transposed(flipped, rows, cols), cols, rows);
    const polychoric_result across = polychoric({t.data(), cols, rows});
    const polychoric_result negated = polychoric({flipped.data(), rows, cols});
    const polychoric_result back = polychoric({both.data(), cols, rows});
    for (const polychoric_result* other : {&across, &negated, &back}) {
      ASSERT_EQ(other->state, status::ok);
      const double sign = other == &negated ? -1.0 : 1.0;
      EXPECT_NEAR(other->r, sign * base.r, 1e-14);
      EXPECT_NEAR(other->se, base.se, 1e-12 * base.se);
      EXPECT_NEAR(other->se_known_thresholds, base.se_known_thresholds, 1e-12 * base.se);
      EXPECT_NEAR(other->g2, base.g2, 1e-10 * std::fmax(1.0, base.g2));
    }
    EXPECT_EQ(across.row_thresholds[0], base.col_thresholds[0]);
    EXPECT_NEAR(negated.row_thresholds[0], -base.row_thresholds[rows - 2], 1e-15);
  }
}

// Counts on a monotone path: the model at rho = +-1 reproduces the table,
// and the estimate is exactly +-1 with its own method; an independent
// table (outer product of its margins) gives 0.
TEST(Polychoric, SettlesMonotonePathsAndIndependence) {
  const double up[] = {10, 5, 0, 0, 0, 7, 0, 0, 0, 3, 9, 0, 0, 0, 0, 4};
  const double down[] = {0, 0, 2, 0, 6, 3, 9, 0, 0};
  const polychoric_result a = polychoric({up, 4, 4});
  EXPECT_EQ(a.state, status::ok);
  EXPECT_EQ(a.how, method::monotone_path);
  EXPECT_EQ(a.r, 1.0);
  EXPECT_EQ(a.se, 0.0);
  EXPECT_EQ(a.g2, 0.0);
  EXPECT_GT(a.se_at_zero, 0.0);
  EXPECT_LT(a.p_value, 1e-3);
  const polychoric_result b = polychoric({down, 3, 3});
  EXPECT_EQ(b.state, status::ok);
  EXPECT_EQ(b.how, method::monotone_path);
  EXPECT_EQ(b.r, -1.0);
  // Given thresholds: at the table's own the likelihood still rises at +1;
  // moved off them, the table's counts fall outside the diagonal band of
  // rho = 1 and the maximum is inside.
  const polychoric_result c = polychoric({up, 4, 4}, a.row_thresholds, a.col_thresholds);
  EXPECT_EQ(c.state, status::ok);
  EXPECT_EQ(c.how, method::monotone_path);
  EXPECT_EQ(c.r, 1.0);
  const double h[] = {-0.5, 0.1, 0.9}, k[] = {-0.4, 0.3, 1.0};
  const polychoric_result inside = polychoric({up, 4, 4}, h, k);
  EXPECT_EQ(inside.state, status::ok);
  EXPECT_EQ(inside.how, method::maximum_likelihood);
  EXPECT_LT(inside.r, 1.0);
  // Given thresholds under which every counted cell keeps its probability
  // at rho = -1: l flattens towards that end like exp(-c / (1 + rho))
  // (mpmath: l(-0.999) - l(-1) = -1.2e-15, l(-0.9) - l(-1) = -0.26), so
  // Newton's steps alone never close the bracket there.
  const double flat[] = {0, 0, 0, 0, 4, 2, 2, 7, 2, 3};
  const double fa[] = {-0.766060792902108};
  const double fb[] = {-1.05436448083336, -0.885309492047766, 0.147505512191325,
                       0.435107817549682};
  const polychoric_result f = polychoric({flat, 2, 5}, fa, fb);
  EXPECT_EQ(f.state, status::ok);
  EXPECT_EQ(f.how, method::monotone_path);
  EXPECT_EQ(f.r, -1.0);
  // Independent: rows 1 : 2 : 3, columns 4 : 1 : 2 : 3.
  double product[12];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) product[i * 4 + j] = (i + 1.0) * "\4\1\2\3"[j];
  const polychoric_result z = polychoric({product, 3, 4});
  EXPECT_EQ(z.state, status::ok);
  EXPECT_NEAR(z.r, 0.0, 1e-15);
  EXPECT_NEAR(z.se, z.se_at_zero, 1e-12 * z.se_at_zero);
  EXPECT_NEAR(z.g2, 0.0, 1e-10);
}

TEST(Polychoric, ReportsItsStates) {
  const double good[] = {20, 10, 5, 10, 30, 10, 5, 10, 20};
  const double negative[] = {20, 10, 5, 10, -1, 10, 5, 10, 20};
  const double nan[] = {20, 10, 5, 10, kNaN, 10, 5, 10, 20};
  const double one_row[] = {0, 0, 0, 10, 30, 10, 0, 0, 0};
  const double huge[] = {1e308, 1e308, 1, 1, 1e308, 1, 1, 1, 1};
  const double zeros[] = {20, 0, 5, 10, 30, 10, 5, 10, 20};
  options replace_zero;
  replace_zero.zero_cells = zero_cells::replace;
  replace_zero.zero_cell_value = 0.0;
  const double rising[] = {-0.5, 0.5}, falling[] = {0.5, -0.5}, infinite[] = {-HUGE_VAL, 0.5};
  struct {
    polychoric_result got;
    status want;
  } cases[] = {
      {polychoric({good, 3, 3}, options{algorithm::classic}), status::bad_options},
      {polychoric({negative, 3, 3}), status::bad_table},
      {polychoric({nan, 3, 3}), status::invalid_operation},
      {polychoric({one_row, 3, 3}), status::bad_table},
      {polychoric({good, 1, 9}), status::bad_table},
      {polychoric({good, 33, 2}), status::bad_table},
      {polychoric({nullptr, 3, 3}), status::bad_table},
      {polychoric({huge, 3, 3}), status::overflow},
      {polychoric({zeros, 3, 3}, replace_zero), status::bad_options},
      {polychoric({good, 3, 3}, rising, falling), status::invalid_operation},
      {polychoric({good, 3, 3}, infinite, rising), status::invalid_operation},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.state, c.want) << to_string(c.want);
    for (const double x : {c.got.r, c.got.se, c.got.se_known_thresholds, c.got.se_at_zero, c.got.p_value,
                           c.got.g2, c.got.fit_p_value, c.got.row_thresholds[0], c.got.col_thresholds[0]})
      EXPECT_TRUE(std::isnan(x));
  }
  EXPECT_STREQ(to_string(status::bad_options), "bad_options");
  EXPECT_STREQ(to_string(method::monotone_path), "monotone_path");
  // Replace: every empty cell of the non-empty rows and columns gets the value.
  options replace;
  replace.zero_cells = zero_cells::replace;
  replace.zero_cell_value = 0.5;
  const double filled[] = {20, 0.5, 5, 10, 30, 10, 5, 10, 20};
  const polychoric_result r = polychoric({zeros, 3, 3}, replace);
  const polychoric_result f = polychoric({filled, 3, 3});
  EXPECT_TRUE(r.corrected);
  EXPECT_FALSE(f.corrected);
  EXPECT_TRUE(same_bits(r.r, f.r));
  EXPECT_TRUE(same_bits(r.se, f.se));
}

// The caller's rounding mode and raised flags are kept, and do not change
// the result.
TEST(Polychoric, KeepsTheCallersEnvironment) {
  const double n[] = {1, 0, 3, 12, 40, 7, 0, 2, 9, 30, 1, 1};
  const polychoric_result want = polychoric({n, 3, 4});
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
  std::fesetround(FE_UPWARD);
  const polychoric_result got = polychoric({n, 3, 4});
  const int rounding = std::fegetround();
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(rounding, FE_UPWARD);
  EXPECT_EQ(raised, FE_INEXACT | FE_UNDERFLOW);
  EXPECT_TRUE(same_bits(got.r, want.r));
  EXPECT_TRUE(same_bits(got.se, want.se));
}

// The model's derivatives, which the estimate and a later covariance matrix
// rely on, against central differences of its own cells and score.
TEST(PolychoricModel, DerivativesMatchDifferencesOfTheCells) {
  polychoric_grid g;
  g.rows = 3;
  g.cols = 4;
  const double a[] = {-0.4, 0.7}, b[] = {-1.1, 0.2, 1.3};
  for (int i = 1; i < g.rows; ++i) g.a[i] = a[i - 1];
  for (int j = 1; j < g.cols; ++j) g.b[j] = b[j - 1];
  complete_grid(g);
  const double rho = 0.45, step = 1e-6;
  const double p[] = {0.1, 0.05, 0.02, 0.01, 0.08, 0.12, 0.1, 0.05, 0.02, 0.05, 0.15, 0.25};
  static model_table m, up, down;
  evaluate_model(g, rho, rho_derivatives::third, m);
  evaluate_model(g, rho + step, rho_derivatives::second, up);
  evaluate_model(g, rho - step, rho_derivatives::second, down);
  double sum = 0.0;
  for (int cell = 0; cell < 12; ++cell) {
    sum += m.p[cell];
    EXPECT_NEAR(m.d1[cell], (up.p[cell] - down.p[cell]) / (2 * step), 1e-8);
    EXPECT_NEAR(m.d2[cell], (up.d1[cell] - down.d1[cell]) / (2 * step), 1e-8);
    EXPECT_NEAR(m.d3[cell], (up.d2[cell] - down.d2[cell]) / (2 * step), 1e-7);
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  static cell_scores s;
  cell_scores_at(g, rho, m, s);
  score_derivatives d;
  score_derivatives_at(g, rho, p, m, d);
  auto score = [&](const polychoric_grid& at) {
    static model_table x;
    evaluate_model(at, rho, rho_derivatives::first, x);
    double total = 0.0;
    for (int cell = 0; cell < 12; ++cell) total += p[cell] * x.d1[cell] / x.p[cell];
    return total;
  };
  for (int i = 1; i < g.rows; ++i) {
    polychoric_grid plus = g, minus = g;
    plus.a[i] += step;
    minus.a[i] -= step;
    complete_grid(plus);
    complete_grid(minus);
    static model_table mp, mm;
    evaluate_model(plus, rho, rho_derivatives::first, mp);
    evaluate_model(minus, rho, rho_derivatives::first, mm);
    for (int j = 0; j < g.cols; ++j) {
      const int below = (i - 1) * g.cols + j, above = i * g.cols + j;
      EXPECT_NEAR(s.row_upper[below], std::log(mp.p[below] / mm.p[below]) / (2 * step), 1e-7);
      EXPECT_NEAR(s.row_lower[above], std::log(mp.p[above] / mm.p[above]) / (2 * step), 1e-7);
    }
    EXPECT_NEAR(d.row[i], (score(plus) - score(minus)) / (2 * step), 1e-7);
  }
  for (int j = 1; j < g.cols; ++j) {
    polychoric_grid plus = g, minus = g;
    plus.b[j] += step;
    minus.b[j] -= step;
    complete_grid(plus);
    complete_grid(minus);
    static model_table mp, mm;
    evaluate_model(plus, rho, rho_derivatives::first, mp);
    evaluate_model(minus, rho, rho_derivatives::first, mm);
    for (int i = 0; i < g.rows; ++i) {
      const int left = i * g.cols + j - 1, right = i * g.cols + j;
      EXPECT_NEAR(s.col_upper[left], std::log(mp.p[left] / mm.p[left]) / (2 * step), 1e-7);
      EXPECT_NEAR(s.col_lower[right], std::log(mp.p[right] / mm.p[right]) / (2 * step), 1e-7);
    }
    EXPECT_NEAR(d.col[j], (score(plus) - score(minus)) / (2 * step), 1e-7);
  }
  for (int cell = 0; cell < 12; ++cell) EXPECT_NEAR(s.rho[cell], m.d1[cell] / m.p[cell], 1e-15);
}

// The model carried a short step by its Taylor polynomial is the model
// evaluated there, to its accuracy, in every cell (the far corner cell,
// 7e-28 at rho = 0.9, included); a step too long for that is refused.
TEST(PolychoricModel, ExtendedByAShortStepIsTheModelEvaluatedThere) {
  polychoric_grid g;
  g.rows = 4;
  g.cols = 3;
  const double a[] = {-2.5, 0.1, 1.9}, b[] = {-0.3, 2.2};
  for (int i = 1; i < g.rows; ++i) g.a[i] = a[i - 1];
  for (int j = 1; j < g.cols; ++j) g.b[j] = b[j - 1];
  complete_grid(g);
  const struct {
    double rho, step;
  } cases[] = {{-0.6, 1e-7}, {0.2, 3e-7}, {0.2, -2e-9}, {0.9, -2e-10}};
  for (const auto [rho, step] : cases) {
    {
      static model_table carried, direct;
      evaluate_model(g, rho, rho_derivatives::third, carried);
      ASSERT_TRUE(extend_model(g, rho + step, step, carried)) << rho << " " << step;
      evaluate_model(g, rho + step, rho_derivatives::third, direct);
      for (int cell = 0; cell < 12; ++cell) {
        // The far cells, integrated by quadrature, carry 1e-14 of their own.
        EXPECT_NEAR(carried.p[cell], direct.p[cell], 1e-13 * direct.p[cell]) << rho << " " << cell;
        EXPECT_EQ(carried.d1[cell], direct.d1[cell]);
        EXPECT_EQ(carried.d2[cell], direct.d2[cell]);
        EXPECT_EQ(carried.d3[cell], direct.d3[cell]);
      }
    }
    static model_table far;
    evaluate_model(g, rho, rho_derivatives::third, far);
    const model_table before = far;
    EXPECT_FALSE(extend_model(g, rho + 1e-3, 1e-3, far));
    EXPECT_EQ(std::memcmp(&before, &far, sizeof far), 0);
  }
}

}  // namespace
}  // namespace tetrachoric
