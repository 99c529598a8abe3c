// Thresholds, correlations and their asymptotic covariance matrix Gamma for
// binary items (Muthen, 1984), from counts of co-occurring ones.
//
// Each statistic's influence function, the row of A^-1 applied to a row's
// scores, depends only on that row's responses to the statistic's items:
//   threshold t_j (p0, p1 the proportions of 0s and 1s, phi the normal
//   density at t_j): the score phi/p0 for a 0 and -phi/p1 for a 1, over the
//   information phi^2 / (p0 p1), gives  p1/phi  and  -p0/phi;
//   correlation r_jk, with P_c the model's four cells at (t_j, t_k, r):
//   (dP_c/dr / P_c - A_j IF_j - A_k IF_k) / I,  I = sum p_c (dP_c/dr / P_c)^2,
//   A_j = sum p_c (dP_c/dr / P_c)(dP_c/dt_j / P_c),  p_c the observed shares,
// and Gamma's element for two statistics is the mean over rows of the
// product of their influence functions.  Written as a polynomial in the
// 0/1 responses (a + b y_j + c y_k + d y_j y_k), that mean needs the
// numbers of rows with ones on up to four given items: the pair tables,
// the ones of a pair's AND with a third item, and the popcount of two
// pairs' ANDs.  A product of a response with itself is the response, so the
// same counts serve pairs that share an item.
#include <tetrachoric/moments.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "estimation/bivariate_normal.h"
#include "matrix/complete_rows.h"
#include "matrix/parallel_stage.h"
#include "matrix/popcount_kernels.h"
#include "matrix/word_layout.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
using namespace detail;  // the estimator's normal functions

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An influence function as a polynomial in the responses of its items u, v
// (v == u for a threshold, whose c and d are 0): a + b y_u + c y_v + d y_u y_v.
struct influence {
  std::size_t u = 0, v = 0;
  double a = kNaN, b = kNaN, c = kNaN, d = kNaN;
  double cell[4] = {kNaN, kNaN, kNaN, kNaN};  // its values at (y_u, y_v) = 00, 01, 10, 11
};

// The counts of rows with ones on a set of items.
class ones_counts {
 public:
  ones_counts(const pair_counts& counts, std::uint64_t n) : counts_(counts), n_(n) {}
  double none() const { return static_cast<double>(n_); }
  double one(std::size_t i) const { return static_cast<double>(counts_.totals[i].ones); }
  double two(std::size_t i, std::size_t j) const {
    if (i == j) return one(i);
    return static_cast<double>(i < j ? counts_(i, j).d : counts_(j, i).d);
  }

 private:
  const pair_counts& counts_;
  std::uint64_t n_;
};

// The threshold of an item with n0 zeros and n1 ones: the quantile of the
// smaller proportion, negated for the upper one, so neither tail loses
// digits.
double threshold_of(std::uint64_t n0, std::uint64_t n1) {
  const double n = static_cast<double>(n0 + n1);
  return n0 <= n1 ? normal_quantile(static_cast<double>(n0) / n)
                  : -normal_quantile(static_cast<double>(n1) / n);
}

influence threshold_influence(std::size_t item, std::uint64_t n0, std::uint64_t n1, double t) {
  influence f;
  f.u = f.v = item;
  const double n = static_cast<double>(n0 + n1);
  const double density = normal_density(t);
  const double at0 = static_cast<double>(n1) / n / density;
  const double at1 = -static_cast<double>(n0) / n / density;
  f.a = at0;
  f.b = at1 - at0;
  f.c = f.d = 0;
  f.cell[0] = f.cell[1] = at0;
  f.cell[2] = f.cell[3] = at1;
  return f;
}

influence correlation_influence(std::size_t j, std::size_t k, double tj, double tk, double r,
                                const cell_counts& observed, const influence& fj,
                                const influence& fk) {
  influence f;
  f.u = j;
  f.v = k;
  const model_cells p = model_cells_at(tj, tk, r);
  const double cells[4] = {p.a, p.b, p.c, p.d};  // (y_j, y_k) = 00, 01, 10, 11
  const double density = bivariate_density(tj, tk, r);
  const double dr[4] = {density, -density, -density, density};
  // dP/dt_j: the first row's cells share phi(t_j) by the column's
  // conditional probability; each part evaluated in its own tail.
  const double s = std::sqrt((1 - r) * (1 + r));
  const double zj = (tk - r * tj) / s, zk = (tj - r * tk) / s;
  const double gj_low = normal_density(tj) * normal_lower(zj);
  const double gj_up = normal_density(tj) * normal_upper(zj);
  const double gk_low = normal_density(tk) * normal_lower(zk);
  const double gk_up = normal_density(tk) * normal_upper(zk);
  const double dtj[4] = {gj_low, gj_up, -gj_low, -gj_up};
  const double dtk[4] = {gk_low, -gk_low, gk_up, -gk_up};
  // The derivatives of the estimating equation, as the mean over rows of
  // the products of the scores (lavaan's way).  They equal the expected
  // information when the estimate reproduces the table, and differ from it
  // where an empty cell was corrected.
  const double n = static_cast<double>(observed.n());
  const double share[4] = {static_cast<double>(observed.a) / n, static_cast<double>(observed.b) / n,
                           static_cast<double>(observed.c) / n, static_cast<double>(observed.d) / n};
  double information = 0, aj = 0, ak = 0;
  for (int c = 0; c < 4; ++c) {
    if (share[c] == 0) continue;
    const double score = dr[c] / cells[c];
    information += share[c] * score * score;
    aj += share[c] * score * (dtj[c] / cells[c]);
    ak += share[c] * score * (dtk[c] / cells[c]);
  }
  for (int c = 0; c < 4; ++c) {
    const int yj = c >> 1, yk = c & 1;
    f.cell[c] = (dr[c] / cells[c] - aj * fj.cell[2 * yj] - ak * fk.cell[2 * yk]) / information;
  }
  if (!(std::isfinite(f.cell[0]) && std::isfinite(f.cell[1]) && std::isfinite(f.cell[2]) &&
        std::isfinite(f.cell[3])))
    return influence{j, k};
  f.a = f.cell[0];
  f.b = f.cell[2] - f.cell[0];
  f.c = f.cell[1] - f.cell[0];
  f.d = f.cell[3] - f.cell[2] - f.cell[1] + f.cell[0];
  return f;
}

// A diagonal element from the statistic's own table (2 or 4 cells): the
// same in the full matrix and the diagonal alone.
double diagonal_element(const influence& f, const double (&cells)[4], double n) {
  double sum = 0;
  for (int c = 0; c < 4; ++c)
    if (cells[c] != 0) sum += cells[c] * f.cell[c] * f.cell[c];
  return sum / n;
}

}  // namespace

std::vector<std::string> statistic_labels(const std::vector<std::string>& names) {
  return statistic_labels(names, std::vector<int>(names.size(), 2));
}

std::vector<std::string> statistic_labels(const std::vector<std::string>& names,
                                          const std::vector<int>& categories) {
  if (categories.size() != names.size())
    throw std::invalid_argument("statistic_labels: one number of categories per name");
  std::vector<std::string> labels;
  labels.reserve(names.size() + pair_count(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    for (int k = 1; k < categories[i]; ++k) labels.push_back(names[i] + "|t" + std::to_string(k));
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) labels.push_back(names[i] + "~~" + names[j]);
  return labels;
}

status check(const matrix_options& o, const moments_options& m) noexcept {
  return *check_message(o, m) ? status::bad_options : status::ok;
}

const char* check_message(const matrix_options& o, const moments_options&) noexcept {
  const char* const matrix = check_message(o);
  if (*matrix) return matrix;
  if (o.algorithm != algorithm::exact) return "moments use the exact algorithm: algorithm classic does not apply";
  if (o.zero_cells != zero_cells::keep_margins || o.zero_cell_value)
    return "moments keep the margins of a table with an empty cell: zero_cells replace does not apply";
  if (o.smooth) return "moments are of the correlations as estimated: smooth does not apply";
  if (o.fit) return "moments have no per-pair fit: fit does not apply";
  if (o.interval_level) return "moments have no per-pair interval: interval_level does not apply";
  return "";
}

moments_result moments(const binary_data& data, const moments_options& o) {
  const std::size_t m = data.items();
  if (m < 2) throw std::invalid_argument("moments: fewer than two items");
  moments_result out;
  out.items = m;
  out.diagonal_only = o.diagonal_only;
  const binary_data complete = detail::complete_rows(data, out.dropped);
  const std::uint64_t n = complete.respondents();
  out.respondents = n;
  if (n == 0) throw std::invalid_argument("moments: no row answered every item");

  matrix_options counting;
  counting.threads = o.threads;
  counting.progress = o.progress;
  const pair_counts counts = count_pairs(complete, counting);
  const ones_counts ones(counts, n);
  const double nd = static_cast<double>(n);

  // Steps 1 and 2.
  const std::size_t pairs = pair_count(m), q = m + pairs;
  std::vector<influence> f(q);
  out.thresholds.resize(m);
  out.threshold_offsets.resize(m + 1);
  for (std::size_t i = 0; i <= m; ++i) out.threshold_offsets[i] = i;
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint64_t n1 = counts.totals[i].ones, n0 = n - n1;
    out.thresholds[i] = threshold_of(n0, n1);
    f[i] = threshold_influence(i, n0, n1, out.thresholds[i]);
  }
  out.correlations.assign(pairs, kNaN);
  out.state.assign(pairs, status::ok);
  const options given;  // exact, margins kept: the thresholds are the table's own
  // One task a row of pairs (i, i + 1), ..., (i, m - 1).
  detail::parallel_stage(m - 1, o.threads, stage::estimating, pairs, o.progress, [&](std::size_t i) {
    for (std::size_t j = i + 1, p = pair_index(m, i, i + 1); j < m; ++j, ++p) {
      const cell_counts& t = counts(i, j);
      const table cells{static_cast<double>(t.a), static_cast<double>(t.b),
                        static_cast<double>(t.c), static_cast<double>(t.d)};
      const result e = estimate(cells, out.thresholds[i], out.thresholds[j], given);
      out.state[p] = e.state;
      if (e.state != status::ok) {
        f[m + p] = influence{i, j};
        continue;
      }
      out.correlations[p] = e.r;
      f[m + p] =
          correlation_influence(i, j, out.thresholds[i], out.thresholds[j], e.r, t, f[i], f[j]);
    }
    return m - 1 - i;
  });

  // The statistic's own table, for the diagonal.
  auto own_cells = [&](std::size_t s, double (&cells)[4]) {
    const influence& g = f[s];
    if (s < m) {
      const double n1 = ones.one(g.u);
      cells[0] = nd - n1;
      cells[1] = 0;
      cells[2] = n1;
      cells[3] = 0;
    } else {
      const cell_counts& t = counts(g.u, g.v);
      cells[0] = static_cast<double>(t.a);
      cells[1] = static_cast<double>(t.b);
      cells[2] = static_cast<double>(t.c);
      cells[3] = static_cast<double>(t.d);
    }
  };
  if (o.diagonal_only) {
    out.gamma.resize(q);
    for (std::size_t s = 0; s < q; ++s) {
      double cells[4];
      own_cells(s, cells);
      out.gamma[s] = diagonal_element(f[s], cells, nd);
    }
    return out;
  }

  // The AND of every pair's ones, for the counts of three and four items.
  const std::size_t words = complete.words_per_item();
  std::vector<std::uint64_t> both(pairs * words);
  for (std::size_t i = 0, p = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j, ++p)
      for (std::size_t w = 0; w < words; ++w)
        both[p * words + w] = complete.ones(i)[w] & complete.ones(j)[w];
  const detail::popcount_kernels& kernels = detail::best_popcount_kernels();
  auto plane = [&](std::size_t s) {
    return s < m ? complete.ones(s) : both.data() + (s - m) * words;
  };

  // Ones on three items: every pair's AND with every item.
  std::vector<double> triples(pairs * m);
  detail::parallel_stage(pairs, o.threads, stage::counting, pairs, o.progress, [&](std::size_t p) {
    const influence& g = f[m + p];
    for (std::size_t i = 0; i < m; ++i)
      triples[p * m + i] =
          i == g.u || i == g.v
              ? ones.two(g.u, g.v)
              : static_cast<double>(kernels.one(plane(m + p), complete.ones(i), words));
    return std::size_t{1};
  });
  auto three = [&](std::size_t pair_statistic, std::size_t item) {
    return triples[(pair_statistic - m) * m + item];
  };

  out.gamma.assign(q * q, kNaN);
  // Row s: every element (s, s2) for s2 >= s, mirrored.
  detail::parallel_stage(q, o.threads, stage::estimating, q, o.progress, [&](std::size_t s) {
    const influence& g = f[s];
    double cells[4];
    own_cells(s, cells);
    out.gamma[s * q + s] = diagonal_element(g, cells, nd);
    for (std::size_t s2 = s + 1; s2 < q; ++s2) {
      const influence& h = f[s2];
      // sum over rows of (a + b y_u + c y_v + d y_u y_v)(a' + b' y_x + c' y_z + d' y_x y_z)
      const double n_uv = ones.two(g.u, g.v), n_xz = ones.two(h.u, h.v);
      double n_uvx, n_uvz, n_uxz, n_vxz, n_uvxz;
      if (s < m && s2 < m) {
        n_uvx = n_uvz = n_uxz = n_vxz = n_uvxz = ones.two(g.u, h.u);
      } else if (s < m) {  // a threshold and a correlation
        n_uvx = ones.two(g.u, h.u);
        n_uvz = ones.two(g.u, h.v);
        n_uxz = n_vxz = n_uvxz = three(s2, g.u);
      } else {
        n_uvx = three(s, h.u);
        n_uvz = three(s, h.v);
        n_uxz = three(s2, g.u);
        n_vxz = three(s2, g.v);
        n_uvxz = static_cast<double>(kernels.one(plane(s), plane(s2), words));
      }
      const double sum =
          g.a * (h.a * nd + h.b * ones.one(h.u) + h.c * ones.one(h.v) + h.d * n_xz) +
          g.b * (h.a * ones.one(g.u) + h.b * ones.two(g.u, h.u) + h.c * ones.two(g.u, h.v) +
                 h.d * n_uxz) +
          g.c * (h.a * ones.one(g.v) + h.b * ones.two(g.v, h.u) + h.c * ones.two(g.v, h.v) +
                 h.d * n_vxz) +
          g.d * (h.a * n_uv + h.b * n_uvx + h.c * n_uvz + h.d * n_uvxz);
      out.gamma[s * q + s2] = out.gamma[s2 * q + s] = sum / nd;
    }
    return std::size_t{1};
  });
  return out;
}

}  // namespace tetrachoric
