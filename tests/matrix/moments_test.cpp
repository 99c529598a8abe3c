// moments(): the shape of Gamma, listwise deletion, and Gamma against the
// spread of the statistics over simulated samples.  Its agreement with
// lavaan is tested by moments_lavaan.R.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <tetrachoric/moments.hpp>
#include <vector>

namespace tetrachoric::inline v2 {
namespace {

// n rows of three binary items cut from a standard normal triple with the
// given correlations at the given thresholds; a share of missing responses.
binary_data simulate(std::size_t n, const double (&tau)[3], double r01, double r02, double r12,
                     double missing, std::mt19937_64& random) {
  // Cholesky factor of the correlation matrix.
  const double l10 = r01, l11 = std::sqrt(1 - l10 * l10);
  const double l20 = r02, l21 = (r12 - l20 * l10) / l11, l22 = std::sqrt(1 - l20 * l20 - l21 * l21);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  binary_data data(n, 3);
  for (std::size_t i = 0; i < n; ++i) {
    const double z0 = normal(random), z1 = normal(random), z2 = normal(random);
    const double x[3] = {z0, l10 * z0 + l11 * z1, l20 * z0 + l21 * z1 + l22 * z2};
    for (std::size_t j = 0; j < 3; ++j)
      data.set(i, j, uniform(random) < missing ? -1 : x[j] > tau[j] ? 1 : 0);
  }
  return data;
}

TEST(Moments, ShapeListwiseAndTheDiagonalAlone) {
  std::mt19937_64 random(7);
  const double tau[3] = {0.3, -0.5, 1.2};
  const binary_data data = simulate(3000, tau, 0.5, 0.3, 0.4, 0.05, random);
  const moments_result full = moments(data);
  moments_options diagonal;
  diagonal.diagonal_only = true;
  const moments_result alone = moments(data, diagonal);

  std::uint64_t complete = 0;
  for (std::size_t i = 0; i < data.respondents(); ++i)
    complete += data.get(i, 0) >= 0 && data.get(i, 1) >= 0 && data.get(i, 2) >= 0;
  EXPECT_EQ(full.respondents, complete);
  EXPECT_EQ(full.respondents + full.dropped, 3000u);

  const std::size_t q = full.statistics();
  ASSERT_EQ(q, 6u);
  ASSERT_EQ(full.gamma.size(), q * q);
  ASSERT_EQ(alone.gamma.size(), q);
  for (std::size_t a = 0; a < q; ++a) {
    EXPECT_EQ(std::memcmp(&alone.gamma[a], &full.gamma[a * q + a], sizeof(double)), 0) << a;
    EXPECT_GT(full.gamma[a * q + a], 0);
    for (std::size_t b = 0; b < q; ++b) EXPECT_EQ(full.gamma[a * q + b], full.gamma[b * q + a]);
  }
  EXPECT_EQ(alone.thresholds, full.thresholds);
  EXPECT_EQ(alone.correlations, full.correlations);

  EXPECT_EQ(statistic_labels({"a", "b", "c"}),
            (std::vector<std::string>{"a|t1", "b|t1", "c|t1", "a~~b", "a~~c", "b~~c"}));
}

TEST(Moments, AnItemSplitInHalfHasThresholdZero) {
  binary_data data(8, 2);
  const int codes[8][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 1}};
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 2; ++j) data.set(i, j, codes[i][j]);
  const moments_result m = moments(data);
  EXPECT_EQ(m.thresholds[0], 0.0);
  // Item 2 has three 0s in eight: Phi^-1(3/8).
  EXPECT_NEAR(m.thresholds[1], -0.31863936396437514, 1e-15);
}

// Gamma is N times the asymptotic covariance of the statistics: over many
// samples of N rows, N times their empirical covariance comes near the
// Gamma of one very large sample.  This rests on neither lavaan nor the
// influence functions.
TEST(Moments, GammaIsTheSpreadOfTheStatisticsOverSamples) {
  std::mt19937_64 random(20261225);
  const double tau[3] = {0.9, 0.6, -0.4};
  const binary_data large = simulate(400000, tau, 0.6, 0.3, -0.2, 0, random);
  const moments_result truth = moments(large);
  const std::size_t q = truth.statistics(), samples = 3000, n = 1000;
  std::vector<double> mean(q, 0), products(q * q, 0);
  for (std::size_t s = 0; s < samples; ++s) {
    const moments_result m = moments(simulate(n, tau, 0.6, 0.3, -0.2, 0, random));
    std::vector<double> x(m.thresholds);
    x.insert(x.end(), m.correlations.begin(), m.correlations.end());
    for (std::size_t a = 0; a < q; ++a) {
      mean[a] += x[a];
      for (std::size_t b = 0; b < q; ++b) products[a * q + b] += x[a] * x[b];
    }
  }
  for (std::size_t a = 0; a < q; ++a) {
    for (std::size_t b = 0; b < q; ++b) {
      const double ns = static_cast<double>(samples);
      const double covariance = (products[a * q + b] - mean[a] * mean[b] / ns) / (ns - 1);
      const double g = truth.gamma[a * q + b];
      const double scale = std::sqrt(truth.gamma[a * q + a] * truth.gamma[b * q + b]);
      // 3,000 samples estimate a variance to about 2.6% (sqrt(2 / 3000)).
      EXPECT_NEAR(covariance * static_cast<double>(n), g, 0.06 * scale) << a << ", " << b;
    }
  }
}

// n rows of three items of 3, 4 and 2 categories, cut from the same normal
// triple as simulate().
ordinal_data simulate_ordinal(std::size_t n, double r01, double r02, double r12, double missing,
                              std::mt19937_64& random) {
  const double l10 = r01, l11 = std::sqrt(1 - l10 * l10);
  const double l20 = r02, l21 = (r12 - l20 * l10) / l11, l22 = std::sqrt(1 - l20 * l20 - l21 * l21);
  const std::vector<std::vector<double>> cuts{{-0.5, 0.8}, {-1.2, 0.1, 1.0}, {0.3}};
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  ordinal_data data(n, {3, 4, 2});
  for (std::size_t i = 0; i < n; ++i) {
    const double z0 = normal(random), z1 = normal(random), z2 = normal(random);
    const double x[3] = {z0, l10 * z0 + l11 * z1, l20 * z0 + l21 * z1 + l22 * z2};
    for (std::size_t j = 0; j < 3; ++j) {
      int category = 0;
      while (category < static_cast<int>(cuts[j].size()) && x[j] > cuts[j][static_cast<std::size_t>(category)]) ++category;
      data.set(i, j, uniform(random) < missing ? -1 : category);
    }
  }
  return data;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(Moments, OrdinalShapeOffsetsLabelsAndTheDiagonalAlone) {
  std::mt19937_64 random(11);
  const ordinal_data data = simulate_ordinal(2000, 0.5, 0.3, 0.4, 0.04, random);
  const moments_result full = moments(data);
  moments_options diagonal;
  diagonal.diagonal_only = true;
  const moments_result alone = moments(data, diagonal);
  EXPECT_EQ(full.threshold_offsets, (std::vector<std::size_t>{0, 2, 5, 6}));
  const std::size_t q = full.statistics();
  ASSERT_EQ(q, 9u);
  ASSERT_EQ(full.gamma.size(), q * q);
  std::uint64_t complete = 0;
  for (std::size_t i = 0; i < data.respondents(); ++i)
    complete += data.get(i, 0) >= 0 && data.get(i, 1) >= 0 && data.get(i, 2) >= 0;
  EXPECT_EQ(full.respondents, complete);
  EXPECT_EQ(full.dropped, 2000 - complete);
  for (std::size_t a = 0; a < q; ++a) {
    EXPECT_EQ(std::memcmp(&alone.gamma[a], &full.gamma[a * q + a], sizeof(double)), 0) << a;
    EXPECT_GT(full.gamma[a * q + a], 0);
    for (std::size_t b = 0; b < q; ++b) EXPECT_EQ(full.gamma[a * q + b], full.gamma[b * q + a]);
  }
  EXPECT_TRUE(same_bits(alone.thresholds, full.thresholds));
  // Item 1's second threshold: the quantile of its share below category 2.
  std::uint64_t below = 0;
  for (std::size_t i = 0; i < data.respondents(); ++i)
    below += data.get(i, 0) >= 0 && data.get(i, 1) >= 0 && data.get(i, 2) >= 0 && data.get(i, 0) < 2;
  const double share = static_cast<double>(below) / static_cast<double>(complete);
  EXPECT_NEAR(0.5 * std::erfc(-full.thresholds[1] / std::sqrt(2.0)), share, 1e-15);
  EXPECT_EQ(statistic_labels({"a", "b", "c"}, {3, 4, 2}),
            (std::vector<std::string>{"a|t1", "a|t2", "b|t1", "b|t2", "b|t3", "c|t1", "a~~b", "a~~c",
                                      "b~~c"}));
}

TEST(Moments, OrdinalDataOfBinaryItemsAreTheBinaryDatasMoments) {
  std::mt19937_64 random(12);
  const double tau[3] = {0.2, -0.7, 1.0};
  const binary_data binary = simulate(1500, tau, 0.4, 0.2, 0.6, 0.03, random);
  ordinal_data data(1500, {2, 2, 2});
  for (std::size_t i = 0; i < 1500; ++i)
    for (std::size_t j = 0; j < 3; ++j) data.set(i, j, binary.get(i, j));
  const moments_result a = moments(binary), b = moments(data);
  EXPECT_TRUE(same_bits(a.thresholds, b.thresholds));
  EXPECT_TRUE(same_bits(a.correlations, b.correlations));
  EXPECT_TRUE(same_bits(a.gamma, b.gamma));
  EXPECT_EQ(a.threshold_offsets, b.threshold_offsets);
  EXPECT_EQ(b.dropped, a.dropped);
}

// As for binary items: N times the spread of the statistics over samples
// of N rows against the Gamma of one very large sample.
TEST(Moments, OrdinalGammaIsTheSpreadOfTheStatisticsOverSamples) {
  std::mt19937_64 random(20261226);
  const moments_result truth = moments(simulate_ordinal(400000, 0.6, 0.3, -0.2, 0, random));
  const std::size_t q = truth.statistics(), samples = 2000, n = 1000;
  std::vector<double> mean(q, 0), products(q * q, 0);
  moments_options one_thread;  // small samples: no workers to wake
  one_thread.threads = 1;
  for (std::size_t s = 0; s < samples; ++s) {
    const moments_result m = moments(simulate_ordinal(n, 0.6, 0.3, -0.2, 0, random), one_thread);
    std::vector<double> x(m.thresholds);
    x.insert(x.end(), m.correlations.begin(), m.correlations.end());
    for (std::size_t a = 0; a < q; ++a) {
      mean[a] += x[a];
      for (std::size_t b = 0; b < q; ++b) products[a * q + b] += x[a] * x[b];
    }
  }
  for (std::size_t a = 0; a < q; ++a)
    for (std::size_t b = 0; b < q; ++b) {
      const double ns = static_cast<double>(samples);
      const double covariance = (products[a * q + b] - mean[a] * mean[b] / ns) / (ns - 1);
      const double scale = std::sqrt(truth.gamma[a * q + a] * truth.gamma[b * q + b]);
      // 2,000 samples estimate a variance to about 3.2% (sqrt(2 / 2000)).
      EXPECT_NEAR(covariance * static_cast<double>(n), truth.gamma[a * q + b], 0.08 * scale)
          << a << ", " << b;
    }
}

TEST(Moments, RefusesTooLittleData) {
  EXPECT_THROW(moments(binary_data(10, 1)), std::invalid_argument);
  EXPECT_THROW(moments(binary_data(10, 3)), std::invalid_argument);  // every response missing
  EXPECT_THROW(moments(ordinal_data(10, {3})), std::invalid_argument);
  EXPECT_THROW(moments(ordinal_data(10, {3, 4})), std::invalid_argument);
}

}  // namespace
}  // namespace tetrachoric
