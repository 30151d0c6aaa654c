// The shot sampler: edge histograms, the draw stream of the seeded generator, states of
// probability 0 inside runs of equal sums, and the histogram of a random state against its
// probabilities (chi-square).
#include <bit>
#include <cmath>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/state/probability_table.h"
#include "kq/ir/state/shot_sampler.h"

namespace kq {
namespace {

using cd = std::complex<double>;

ShotHistogram sample(const std::vector<cd>& amps, unsigned n, std::uint64_t shots, std::uint64_t seed) {
  auto r = sample_shots(amps, n, shots, seed);
  EXPECT_TRUE(r.has_value());
  return r ? *r : ShotHistogram{};
}

struct EdgeCase {
  const char* name;
  std::vector<cd> amps;
  unsigned n;
  std::uint64_t shots;
  std::map<std::string, std::uint64_t> expected;
};

TEST(ShotSampler, EdgeHistograms) {
  const double h = std::sqrt(0.5);
  const std::vector<EdgeCase> cases = {
      {"no qubits", {cd(1, 0)}, 0, 3, {{"", 3}}},
      {"X on qubit 0 of 2", {0, 1, 0, 0}, 2, 5, {{"01", 5}}},
      {"no shots", {h, h}, 1, 0, {}},
      {"unnormalised basis state", {0, 0, cd(0, 3), 0}, 2, 7, {{"10", 7}}},
  };
  for (const auto& c : cases) {
    const ShotHistogram got = sample(c.amps, c.n, c.shots, 11);
    const std::map<std::string, std::uint64_t> sorted(got.begin(), got.end());
    EXPECT_EQ(sorted, c.expected) << c.name;
  }
}

// A table that is not finite or sums to zero has nothing to draw from: refused with the
// cause, instead of every shot landing on the last index.
TEST(ShotSampler, RefusesTablesWithoutProbabilities) {
  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    std::vector<cd> amps;
    const char* cause;
  } cases[] = {
      {{0, 0, 0, 0}, "sum to zero"},
      {{cd(nan, nan), cd(nan, nan)}, "not finite"},
      {{cd(0.6, 0), cd(nan, 0), cd(0.8, 0), 0}, "not finite"},
      {{cd(inf, 0), 0}, "not finite"},
      {{cd(1e200, 0), cd(1e200, 0)}, "not finite"},  // the squares overflow
  };
  for (const auto& c : cases) {
    const auto n = static_cast<unsigned>(std::countr_zero(c.amps.size()));
    const auto r = sample_shots(c.amps, n, 3, 1);
    ASSERT_FALSE(r.has_value()) << c.cause;
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    EXPECT_NE(r.error().message.find(c.cause), std::string::npos) << r.error().message;
  }
  EXPECT_TRUE(sample_shots(std::vector<cd>{0, 0}, 1, 0, 1).has_value());  // no shots, nothing drawn
}

// With probabilities (1/2, 1/2) the sums are (0, 1/2, 1), so shot s gives 1 exactly when the
// generator's s-th uniform draw is at least 1/2: the sampler must use one 64-bit draw per
// shot, in stream order, from a generator keyed by the seed.
TEST(ShotSampler, OneDrawPerShotInStreamOrder) {
  const double h = std::sqrt(0.5);
  const std::vector<cd> amps = {cd(h, 0), cd(0, h)};
  for (std::uint64_t seed : {0ull, 1ull, 0xdeadbeefull}) {
    ChaCha12Rng rng(seed);
    std::uint64_t ones = 0;
    const std::uint64_t shots = 200;
    for (std::uint64_t s = 0; s < shots; ++s) ones += rng.next_f64() >= 0.5 ? 1 : 0;
    const ShotHistogram got = sample(amps, 1, shots, seed);
    EXPECT_EQ(got.count("1") ? got.at("1") : 0, ones) << seed;
    EXPECT_EQ(got.count("0") ? got.at("0") : 0, shots - ones) << seed;
  }
}

// Zero-probability states sit between equal sums; they must never be drawn, wherever they
// are (first, inside a run, last).
TEST(ShotSampler, NeverDrawsZeroProbabilityStates) {
  std::vector<cd> amps(16, cd(0, 0));
  amps[3] = cd(0.6, 0);
  amps[9] = cd(0, 0.8);
  const ShotHistogram got = sample(amps, 4, 5000, 5);
  std::uint64_t total = 0;
  for (const auto& [key, count] : got) {
    EXPECT_TRUE(key == format_bitstring(3, 0, 4) || key == format_bitstring(9, 0, 4)) << key;
    total += count;
  }
  EXPECT_EQ(total, 5000u);
  EXPECT_EQ(got.size(), 2u);
}

// Draws are matched in sorted batches: the outcomes must equal those of one search per draw
// in stream order, across batch boundaries (a last batch sorted by comparison, the others by
// digits), with runs of equal sums (zero-probability states) at the start, inside and at the
// end of the table; the counts come out ascending by index, each index once.
TEST(ShotSampler, SortedBatchesGiveThePerDrawOutcomes) {
  const struct {
    unsigned n;
    std::uint64_t shots, seed;
  } cases[] = {{7, (std::uint64_t{1} << 20) + 4321, 3}, {16, (std::uint64_t{1} << 21) + 77, 12}, {13, 9000, 5}};
  for (const auto& c : cases) {
    std::mt19937_64 gen(7 + c.n);
    std::normal_distribution<double> normal;
    std::vector<cd> amps(std::size_t{1} << c.n);
    for (std::size_t i = 0; i < amps.size(); ++i) {
      const bool zero = i < 3 || (i >= 40 && i < 60) || i + 5 >= amps.size() || i % 7 == 0;
      amps[i] = zero ? cd(0, 0) : cd(normal(gen), normal(gen));
    }
    std::vector<double> sums(amps.size() + 1, 0.0);
    for (std::size_t i = 0; i < amps.size(); ++i) {
      sums[i + 1] = sums[i] + (amps[i].imag() * amps[i].imag() + amps[i].real() * amps[i].real());
    }
    ChaCha12Rng rng(c.seed);
    std::map<std::uint64_t, std::uint64_t> want;
    for (std::uint64_t s = 0; s < c.shots; ++s) {
      const double u = static_cast<double>(rng.next_u64() >> 11) * 0x1p-53 * sums.back();
      ++want[drawn_index(sums, u)];
    }
    const auto counts = count_shot_outcomes(amps, c.n, c.shots, c.seed);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->n, c.n);
    std::vector<OutcomeCount> expected;
    for (const auto& [index, count] : want) expected.push_back({index, count});
    EXPECT_TRUE(counts->entries == expected) << c.n;
    std::map<std::string, std::uint64_t> keyed;
    for (const auto& [index, count] : want) keyed[format_bitstring(index, 0, c.n)] = count;
    const ShotHistogram got = sample(amps, c.n, c.shots, c.seed);
    const std::map<std::string, std::uint64_t> sorted(got.begin(), got.end());
    EXPECT_EQ(sorted, keyed) << c.n;
  }
}

TEST(ShotSampler, SameSeedSameHistogramOtherSeedOtherHistogram) {
  std::mt19937_64 gen(42);
  std::normal_distribution<double> normal;
  std::vector<cd> amps(32);
  for (auto& a : amps) a = cd(normal(gen), normal(gen));
  EXPECT_EQ(sample(amps, 5, 1000, 7), sample(amps, 5, 1000, 7));
  EXPECT_NE(sample(amps, 5, 1000, 7), sample(amps, 5, 1000, 8));
}

// Pearson's chi-square over 64 outcomes of a random unnormalised state; 63 degrees of
// freedom, the bound is far above the 99.99% quantile (about 115).
TEST(ShotSampler, HistogramFollowsProbabilities) {
  std::mt19937_64 gen(2024);
  std::normal_distribution<double> normal;
  const unsigned n = 6;
  std::vector<cd> amps(64);
  double norm = 0;
  for (auto& a : amps) {
    a = cd(normal(gen), normal(gen)) * 2.5;
    norm += std::norm(a);
  }
  const std::uint64_t shots = 200000;
  const ShotHistogram got = sample(amps, n, shots, 99);
  double chi2 = 0;
  for (std::uint64_t i = 0; i < amps.size(); ++i) {
    const double expected = shots * std::norm(amps[i]) / norm;
    const auto it = got.find(format_bitstring(i, 0, n));
    const double seen = it == got.end() ? 0.0 : static_cast<double>(it->second);
    chi2 += (seen - expected) * (seen - expected) / expected;
  }
  EXPECT_LT(chi2, 130.0);
}

}  // namespace
}  // namespace kq
