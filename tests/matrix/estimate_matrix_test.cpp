// Matrix estimation: each pair as `estimate` gives it, whatever the thread
// count; failures kept per pair; progress and cancellation; smoothing.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tetrachoric/matrix.hpp>
#include <thread>
#include <vector>

#include "matrix/smooth_correlations.h"
#include "normal/normal_quantile.h"

namespace tetrachoric::inline v2 {
namespace {

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// One-factor data: item i is 1 when 0.6 theta + 0.8 e exceeds its own cut,
// 10% of responses missing; item 0 is constant, so its pairs fail.
binary_data factor_data(std::size_t respondents, std::size_t items, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<double> codes(respondents * items);
  for (std::size_t r = 0; r < respondents; ++r) {
    const double theta = z(random);
    for (std::size_t i = 0; i < items; ++i) {
      const double cut = -1.5 + 3.0 * static_cast<double>(i) / static_cast<double>(items);
      double& code = codes[r * items + i];
      code = 0.6 * theta + 0.8 * z(random) > cut ? 1 : 0;
      if (i == 0) code = 1;
      if (u(random) < 0.1) code = std::nan("");
    }
  }
  return pack(codes.data(), row_major<double>(respondents, items));
}

// Each option set the matrix passes on to `estimate`.
std::vector<matrix_options> option_sets() {
  std::vector<matrix_options> sets(4);
  sets[1].algorithm = algorithm::classic;
  sets[2].zero_cells = zero_cells::replace;
  sets[2].zero_cell_value = 0.25;
  sets[3].thresholds = thresholds::global;
  return sets;
}

TEST(EstimateMatrix, EachPairIsBitForBitTheEstimateOfItsTable) {
  const std::size_t items = 25;
  const binary_data data = factor_data(2000, items, 1);
  const pair_counts counts = count_pairs(data);
  for (const matrix_options& o : option_sets()) {
    SCOPED_TRACE(to_string(o.thresholds));
    const matrix_result m = estimate_matrix(counts, o);
    ASSERT_EQ(m.r.size(), pair_count(items));
    std::size_t failed = 0;
    for (std::size_t i = 0; i < items; ++i)
      for (std::size_t j = i + 1; j < items; ++j) {
        const std::size_t p = pair_index(items, i, j);
        const cell_counts& c = counts.cells[p];
        const table t{double(c.a), double(c.b), double(c.c), double(c.d)};
        result e;
        if (o.thresholds == thresholds::global) {
          // Each item's threshold from all its responses: the quantile of
          // its proportion of 0s, through the smaller tail.
          auto threshold = [&](std::size_t k) {
            const item_counts& n = counts.totals[k];
            const double zeros = double(n.present - n.ones), ones = double(n.ones);
            return zeros <= ones ? detail::normal_quantile(zeros / double(n.present))
                                 : -detail::normal_quantile(ones / double(n.present));
          };
          e = estimate(t, threshold(i), threshold(j), o);
          if (e.state == status::ok) {
            EXPECT_TRUE(same_bits(m.threshold_1[p], threshold(i)));
            EXPECT_TRUE(same_bits(m.threshold_2[p], threshold(j)));
          }
        } else {
          e = estimate(t, o);
        }
        ASSERT_EQ(m.state[p], e.state) << i << ", " << j;
        EXPECT_EQ(m.n[p], c.n());
        if (e.state != status::ok) {
          ++failed;
          for (const auto* v : {&m.r, &m.se, &m.se_at_zero, &m.p_value, &m.threshold_1, &m.threshold_2})
            EXPECT_TRUE(std::isnan((*v)[p]));
          continue;
        }
        EXPECT_TRUE(same_bits(m.r[p], e.r));
        EXPECT_TRUE(same_bits(m.se[p], e.se));
        EXPECT_TRUE(same_bits(m.se_at_zero[p], e.se_at_zero));
        EXPECT_TRUE(same_bits(m.p_value[p], e.p_value));
        EXPECT_TRUE(same_bits(m.threshold_1[p], e.threshold_row));
        EXPECT_TRUE(same_bits(m.threshold_2[p], e.threshold_col));
        EXPECT_EQ(m.how[p], e.how);
      }
    // The constant item 0 has an empty row or column with every other item.
    EXPECT_EQ(failed, items - 1);
    EXPECT_EQ(m.estimated(), pair_count(items) - (items - 1));
  }
}

TEST(EstimateMatrix, OneAndEightThreadsGiveIdenticalResults) {
  const binary_data data = factor_data(3000, 90, 2);
  matrix_options one, eight;
  one.threads = 1;
  eight.threads = 8;
  const matrix_result a = estimate_matrix(data, one), b = estimate_matrix(data, eight);
  ASSERT_EQ(a.r.size(), b.r.size());
  for (std::size_t p = 0; p < a.r.size(); ++p) {
    ASSERT_EQ(a.state[p], b.state[p]);
    ASSERT_EQ(a.n[p], b.n[p]);
    for (const auto field : {&matrix_result::r, &matrix_result::se, &matrix_result::p_value,
                             &matrix_result::threshold_1})
      ASSERT_TRUE(same_bits((a.*field)[p], (b.*field)[p]) ||
                  (std::isnan((a.*field)[p]) && std::isnan((b.*field)[p])));
  }
}

TEST(EstimateMatrix, ProgressComesOnTheCallingThreadAndFalseCancels) {
  const binary_data data = factor_data(500, 60, 3);
  const std::thread::id caller = std::this_thread::get_id();
  std::size_t calls = 0;
  bool last_complete = false, other_thread = false;
  matrix_options o;
  o.threads = 4;
  o.progress = [&](const progress& p) {
    ++calls;
    other_thread |= std::this_thread::get_id() != caller;
    last_complete = p.done == p.total && p.total == pair_count(60);
    return true;
  };
  estimate_matrix(data, o);
  EXPECT_GE(calls, 2u);  // each stage ends with a report
  EXPECT_TRUE(last_complete);
  EXPECT_FALSE(other_thread);

  o.progress = [](const progress& p) { return p.stage != stage::estimating; };
  EXPECT_THROW(estimate_matrix(data, o), cancelled);
}

double smallest_eigenvalue(const std::vector<double>& r, std::size_t items) {
  const std::vector<double> full = square(r, items, 1.0);
  const Eigen::Map<const Eigen::MatrixXd> matrix(full.data(), static_cast<Eigen::Index>(items),
                                                 static_cast<Eigen::Index>(items));
  return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(matrix, Eigen::EigenvaluesOnly)
      .eigenvalues()
      .minCoeff();
}

TEST(Smoothing, GivesAPositiveSemiDefiniteUnitDiagonalMatrix) {
  // Tables of r near 0.95, 0.95 and -0.95 among three items: no
  // correlation matrix has them.
  pair_counts counts(3);
  counts.cells = {{45, 5, 5, 45}, {45, 5, 5, 45}, {5, 45, 45, 5}};
  counts.totals = {{100, 50}, {100, 50}, {100, 50}};
  matrix_options o;
  o.smooth = true;
  const matrix_result s = estimate_matrix(counts, o);
  ASSERT_EQ(s.smoothing, smoothing::clipped);
  EXPECT_LT(s.smallest_eigenvalue_before, 0);
  EXPECT_LT(smallest_eigenvalue(s.r, 3), 0);
  EXPECT_GE(smallest_eigenvalue(s.r_smoothed, 3), -1e-12);
  EXPECT_GE(s.smallest_eigenvalue_after, -1e-12);
  for (const double r : s.r_smoothed) EXPECT_LE(std::fabs(r), 1.0);
  // numpy's eigh on the same procedure, with r = +-sin(0.4 pi) by
  // Sheppard's theorem (tests/reference/generate_smoothing_references.py).
  const double expected[] = {0.4999999999615594, 0.4999999999615594, -0.4999999999615592};
  for (std::size_t p = 0; p < 3; ++p) EXPECT_NEAR(s.r_smoothed[p], expected[p], 1e-13) << p;
  EXPECT_NEAR(s.smallest_eigenvalue_after, 7.688114034287707e-11, 1e-12);
}

TEST(Smoothing, FindsTheSmallestEigenvalueOfKnownSpectra) {
  // Equicorrelation rho among n items: eigenvalues 1 + (n - 1) rho and
  // 1 - rho.  Correlation c between neighbours only (a tridiagonal
  // Toeplitz matrix): 1 + 2 c cos(k pi / (n + 1)), k = 1 .. n.
  const double pi = std::acos(-1.0);
  struct spectrum {
    std::size_t n;
    bool neighbours;  // else equicorrelation
    double rho, smallest;
  };
  const spectrum cases[] = {
      {50, false, 0.3, 0.7},
      {51, false, -0.019, 1 + 50 * -0.019},
      {1, false, 0.0, 1.0},
      {30, true, 0.45, 1 - 0.9 * std::cos(pi / 31)},
      {30, true, 0.5, 1 - std::cos(pi / 31)},      // 5e-3, near singular
      {30, true, 0.55, 1 - 1.1 * std::cos(pi / 31)},  // negative: clipped
      {200, true, 0.5, 1 - std::cos(pi / 201)},    // 1.2e-4
  };
  for (const spectrum& c : cases) {
    std::vector<double> r;
    for (std::size_t i = 0; i < c.n; ++i)
      for (std::size_t j = i + 1; j < c.n; ++j) r.push_back(!c.neighbours || j == i + 1 ? c.rho : 0.0);
    const detail::clipped_correlations clipped = detail::clip_eigenvalues(r, c.n);
    EXPECT_NEAR(clipped.smallest_eigenvalue_before, c.smallest, 1e-14) << c.n << " " << c.rho;
    EXPECT_EQ(clipped.smoothing, c.smallest > 0 ? smoothing::unchanged : smoothing::clipped);
  }
}

TEST(Smoothing, ASolverThatDoesNotConvergeGivesNoEigenvalues) {
  // NaN keeps the QR iteration from ever splitting the matrix: the solver
  // gives up.  (smooth_correlations itself never passes NaN here.)
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const detail::clipped_correlations c = detail::clip_eigenvalues({0.5, nan, 0.2}, 3);
  EXPECT_EQ(c.smoothing, smoothing::failed);
  ASSERT_EQ(c.r.size(), 3u);
  for (const double r : c.r) EXPECT_TRUE(std::isnan(r));
  EXPECT_TRUE(std::isnan(c.smallest_eigenvalue_before));
  EXPECT_TRUE(std::isnan(c.smallest_eigenvalue_after));
}

TEST(Smoothing, LeavesAPositiveDefiniteMatrixUnchangedAndNeedsEveryPair) {
  matrix_options o;
  o.smooth = true;
  const binary_data data = factor_data(4000, 12, 5);
  pair_counts counts = count_pairs(data);
  // Drop item 0 (constant) by replacing its tables with plain ones.
  for (std::size_t j = 1; j < 12; ++j) counts.cells[pair_index(12, 0, j)] = {30, 20, 10, 40};
  const matrix_result s = estimate_matrix(counts, o);
  ASSERT_EQ(s.smoothing, smoothing::unchanged);
  EXPECT_GT(s.smallest_eigenvalue_before, 0);
  for (std::size_t p = 0; p < s.r.size(); ++p) EXPECT_TRUE(same_bits(s.r[p], s.r_smoothed[p]));

  const matrix_result failing = estimate_matrix(data, o);  // item 0's pairs fail
  EXPECT_EQ(failing.smoothing, smoothing::not_possible);
  EXPECT_TRUE(std::isnan(failing.r_smoothed[0]));
}

}  // namespace
}  // namespace tetrachoric
