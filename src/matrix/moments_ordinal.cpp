// Thresholds, correlations and Gamma for ordinal and mixed items (Muthen,
// 1984), by a blocked cross-product of the casewise influence functions.
//
// Each statistic's influence function, the row of A^-1 applied to a row's
// scores, depends only on the row's categories of the statistic's items:
//   threshold t_k of an item, t_k = Phi^-1(F_k) with F_k the share of its
//   responses below category k: (1{y < k} - F_k) / phi(t_k), the delta
//   method on the quantile, which is also A^-1 s of the item's multinomial
//   likelihood (for a binary item the p1/phi and -p0/phi of moments.cpp);
//   correlation r_jk, with s_c = d log pi_c / d rho at the row's cell c:
//   (s_c - sum_a A_ja IF_ja(y_j) - sum_b A_kb IF_kb(y_k)) / I,
//   I = sum_c p_c s_c^2,  A_ja = sum_c p_c s_c (d log pi_c / d t_ja),
//   p_c the observed shares (lavaan's cross-products of the scores).
// So each statistic is a table over at most K_j x K_k categories, and
// Gamma = (1/N) F'F with F the N x q matrix of the complete rows'
// influences.  Binary items reduce F'F to counts of co-occurring ones
// (moments.cpp); ordinal items would need the joint categories of up to
// four items, K^4 cells for every pair of pairs, so here F'F is computed
// as it stands: in tiles of statistics, each tile's two slices of F built
// from the tables a block of rows at a time and multiplied by Eigen's
// matrix product, the tiles in parallel.  Building a slice costs a table
// look-up per value against the product's `tile` multiply-adds, so it is
// built anew for each tile rather than kept: memory stays at a few blocks
// per thread besides Gamma.  The diagonal comes from each statistic's own
// table, the same in the full matrix and the diagonal alone.
#include <tetrachoric/moments.hpp>

#include <Eigen/Core>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "estimation/polychoric_model.h"
#include "matrix/parallel_stage.h"
#include "normal/normal_integral.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
using namespace detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The complete rows' categories, item by item (codes[i * n + r]).
struct complete_codes {
  std::size_t n = 0;
  std::vector<std::int8_t> codes;
  const std::int8_t* item(std::size_t i) const { return codes.data() + i * n; }
};

complete_codes complete_rows(const ordinal_data& data, unsigned threads) {
  const std::size_t m = data.items(), words = data.words_per_item();
  std::vector<std::uint64_t> mask(words, ~std::uint64_t{0});
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t w = 0; w < words; ++w) mask[w] &= data.present(i)[w];
  complete_codes out;
  for (const std::uint64_t w : mask) out.n += static_cast<std::size_t>(std::popcount(w));
  out.codes.assign(out.n * m, 0);
  parallel_ranges(m, threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      std::int8_t* code = out.codes.data() + i * out.n;
      for (int k = 1; k < data.categories(i); ++k) {
        const std::uint64_t* plane = data.at_least(i, k);
        std::size_t r = 0;
        for (std::size_t w = 0; w < words; ++w)
          for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1, ++r)
            code[r] = static_cast<std::int8_t>(code[r] + ((plane[w] >> std::countr_zero(bits)) & 1u));
      }
    }
  });
  return out;
}

// A statistic's influence function as a table: over the categories of its
// item (a threshold) or of its pair's items, row by row.
struct influence_table {
  std::size_t u = 0, v = 0;
  bool pair = false;
  int cols = 1;  // K_v for a pair
  std::vector<double> value;
};

}  // namespace

moments_result moments(const ordinal_data& data, const moments_options& o) {
  const std::size_t m = data.items();
  if (m < 2) throw std::invalid_argument("moments: fewer than two items");
  if (data.binary()) return moments(data.to_binary(), o);

  moments_result out;
  out.items = m;
  out.diagonal_only = o.diagonal_only;
  const complete_codes rows = complete_rows(data, o.threads);
  const std::size_t n = rows.n;
  out.respondents = n;
  out.dropped = data.respondents() - n;
  if (n == 0) throw std::invalid_argument("moments: no row answered every item");
  const double nd = static_cast<double>(n);

  std::vector<int> k(m);
  for (std::size_t i = 0; i < m; ++i) k[i] = data.categories(i);

  // Step 1: each item's category counts and thresholds, and the tables of
  // the thresholds' influence.
  out.threshold_offsets.assign(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i)
    out.threshold_offsets[i + 1] = out.threshold_offsets[i] + static_cast<std::size_t>(k[i] - 1);
  const std::size_t thresholds = out.threshold_offsets[m], pairs = pair_count(m);
  const std::size_t q = thresholds + pairs;
  out.thresholds.resize(thresholds);
  std::vector<influence_table> f(q);
  std::vector<std::vector<std::uint64_t>> totals(m);
  for (std::size_t i = 0; i < m; ++i) {
    totals[i].assign(static_cast<std::size_t>(k[i]), 0);
    for (const std::int8_t* c = rows.item(i); c != rows.item(i) + n; ++c) ++totals[i][static_cast<std::size_t>(*c)];
    std::uint64_t below = 0;
    for (int t = 1; t < k[i]; ++t) {
      below += totals[i][static_cast<std::size_t>(t - 1)];
      const std::uint64_t above = n - below;
      // The quantile of the smaller share, negated for the upper one, so
      // that neither tail loses digits.
      const double tau = below <= above ? normal_quantile(static_cast<double>(below) / nd)
                                        : -normal_quantile(static_cast<double>(above) / nd);
      const std::size_t s = out.threshold_offsets[i] + static_cast<std::size_t>(t - 1);
      out.thresholds[s] = tau;
      influence_table& g = f[s];
      g.u = g.v = i;
      const double share = static_cast<double>(below) / nd, density = normal_density(tau);
      g.value.resize(static_cast<std::size_t>(k[i]));
      for (int c = 0; c < k[i]; ++c) g.value[static_cast<std::size_t>(c)] = ((c < t ? 1.0 : 0.0) - share) / density;
    }
  }

  // Step 2: every pair's table, its given-threshold estimate and the table
  // of its influence.  One task a row of pairs (i, i + 1), ..., (i, m - 1).
  out.correlations.assign(pairs, kNaN);
  out.state.assign(pairs, status::ok);
  std::vector<std::vector<double>> tables(pairs);
  const options given;  // exact, margins kept
  parallel_stage(m - 1, o.threads, stage::estimating, pairs, o.progress, [&](std::size_t i) {
    const double* ti = out.thresholds.data() + out.threshold_offsets[i];
    for (std::size_t j = i + 1, p = pair_index(m, i, i + 1); j < m; ++j, ++p) {
      const int ki = k[i], kj = k[j], cells = ki * kj;
      std::vector<double>& counts = tables[p];
      counts.assign(static_cast<std::size_t>(cells), 0.0);
      const std::int8_t* ci = rows.item(i);
      const std::int8_t* cj = rows.item(j);
      for (std::size_t r = 0; r < n; ++r) counts[static_cast<std::size_t>(ci[r] * kj + cj[r])] += 1.0;
      const double* tj = out.thresholds.data() + out.threshold_offsets[j];
      influence_table& g = f[thresholds + p];
      g.u = i;
      g.v = j;
      g.pair = true;
      g.cols = kj;
      g.value.assign(static_cast<std::size_t>(cells), kNaN);
      const polychoric_result e = polychoric({counts.data(), ki, kj}, ti, tj, given);
      out.state[p] = e.state;
      if (e.state != status::ok) continue;
      out.correlations[p] = e.r;

      polychoric_grid grid;
      grid.rows = ki;
      grid.cols = kj;
      for (int a = 1; a < ki; ++a) grid.a[a] = ti[a - 1];
      for (int b = 1; b < kj; ++b) grid.b[b] = tj[b - 1];
      complete_grid(grid);
      model_table model;
      evaluate_model(grid, e.r, rho_derivatives::first, model);
      cell_scores scores;
      cell_scores_at(grid, e.r, model, scores);
      // The derivatives of the estimating equation as mean cross-products
      // of the scores, over the observed cells.
      double information = 0, a_row[max_categories + 1] = {}, a_col[max_categories + 1] = {};
      for (int a = 0; a < ki; ++a)
        for (int b = 0; b < kj; ++b) {
          const int c = a * kj + b;
          const double share = counts[static_cast<std::size_t>(c)] / nd;
          if (share == 0) continue;
          const double s = scores.rho[c];
          information += share * s * s;
          if (a + 1 < ki) a_row[a + 1] += share * s * scores.row_upper[c];
          if (a > 0) a_row[a] += share * s * scores.row_lower[c];
          if (b + 1 < kj) a_col[b + 1] += share * s * scores.col_upper[c];
          if (b > 0) a_col[b] += share * s * scores.col_lower[c];
        }
      bool finite = true;
      for (int a = 0; a < ki; ++a)
        for (int b = 0; b < kj; ++b) {
          double x = scores.rho[a * kj + b];
          for (int t = 1; t < ki; ++t)
            x -= a_row[t] * f[out.threshold_offsets[i] + static_cast<std::size_t>(t - 1)].value[static_cast<std::size_t>(a)];
          for (int t = 1; t < kj; ++t)
            x -= a_col[t] * f[out.threshold_offsets[j] + static_cast<std::size_t>(t - 1)].value[static_cast<std::size_t>(b)];
          x /= information;
          finite = finite && std::isfinite(x);
          g.value[static_cast<std::size_t>(a * kj + b)] = x;
        }
      if (!finite) std::fill(g.value.begin(), g.value.end(), kNaN);
    }
    return m - 1 - i;
  });

  // The diagonal, from each statistic's own table.
  auto diagonal_element = [&](std::size_t s) {
    const influence_table& g = f[s];
    double sum = 0;
    if (!g.pair) {
      for (int c = 0; c < k[g.u]; ++c) {
        const auto count = static_cast<double>(totals[g.u][static_cast<std::size_t>(c)]);
        if (count != 0) sum += count * g.value[static_cast<std::size_t>(c)] * g.value[static_cast<std::size_t>(c)];
      }
    } else {
      const std::vector<double>& counts = tables[s - thresholds];
      for (std::size_t c = 0; c < counts.size(); ++c)
        if (counts[c] != 0) sum += counts[c] * g.value[c] * g.value[c];
    }
    return sum / nd;
  };
  if (o.diagonal_only) {
    out.gamma.resize(q);
    for (std::size_t s = 0; s < q; ++s) out.gamma[s] = diagonal_element(s);
    return out;
  }

  // The full Gamma, tile by tile of its lower triangle.
  const std::size_t tile = std::clamp<std::size_t>(q / 16, 64, 256);
  const std::size_t tiles_per_side = (q + tile - 1) / tile;
  std::vector<std::pair<std::size_t, std::size_t>> tiles;
  for (std::size_t a = 0; a < tiles_per_side; ++a)
    for (std::size_t b = 0; b <= a; ++b) tiles.emplace_back(a, b);
  // Rows of a block: a few MB of F per slice.
  const std::size_t block = std::clamp<std::size_t>((std::size_t{1} << 19) / tile, 256, n);
  out.gamma.assign(q * q, 0.0);
  Eigen::Map<Eigen::MatrixXd> gamma(out.gamma.data(), static_cast<Eigen::Index>(q),
                                    static_cast<Eigen::Index>(q));
  auto fill = [&](Eigen::MatrixXd& slice, std::size_t first_statistic, std::size_t first_row,
                  std::size_t count) {
    for (Eigen::Index c = 0; c < slice.cols(); ++c) {
      const influence_table& g = f[first_statistic + static_cast<std::size_t>(c)];
      double* column = slice.col(c).data();
      const std::int8_t* cu = rows.item(g.u) + first_row;
      if (!g.pair) {
        for (std::size_t r = 0; r < count; ++r) column[r] = g.value[static_cast<std::size_t>(cu[r])];
      } else {
        const std::int8_t* cv = rows.item(g.v) + first_row;
        for (std::size_t r = 0; r < count; ++r)
          column[r] = g.value[static_cast<std::size_t>(cu[r] * g.cols + cv[r])];
      }
    }
  };
  parallel_stage(tiles.size(), o.threads, stage::estimating, tiles.size(), o.progress,
                 [&](std::size_t t) {
                   const auto [a, b] = tiles[t];
                   const std::size_t a0 = a * tile, b0 = b * tile;
                   const auto wa = static_cast<Eigen::Index>(std::min(tile, q - a0));
                   const auto wb = static_cast<Eigen::Index>(std::min(tile, q - b0));
                   Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(wa, wb);
                   Eigen::MatrixXd fa, fb;
                   for (std::size_t first = 0; first < n; first += block) {
                     const std::size_t count = std::min(block, n - first);
                     const auto rows_here = static_cast<Eigen::Index>(count);
                     fa.resize(rows_here, wa);
                     fill(fa, a0, first, count);
                     if (a != b) {
                       fb.resize(rows_here, wb);
                       fill(fb, b0, first, count);
                       sum.noalias() += fa.transpose() * fb;
                     } else {
                       sum.noalias() += fa.transpose() * fa;
                     }
                   }
                   gamma.block(static_cast<Eigen::Index>(a0), static_cast<Eigen::Index>(b0), wa, wb) =
                       sum / nd;
                   return std::size_t{1};
                 });
  // The upper triangle mirrors the lower, and the diagonal is the
  // statistics' own.
  for (std::size_t c = 0; c < q; ++c) {
    for (std::size_t r = c + 1; r < q; ++r) out.gamma[r * q + c] = out.gamma[c * q + r];
    out.gamma[c * q + c] = diagonal_element(c);
  }
  return out;
}

}  // namespace tetrachoric
