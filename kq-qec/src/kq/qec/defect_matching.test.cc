#include "kq/qec/defect_matching.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

namespace kq::qec {
namespace {

constexpr std::uint64_t B = kBoundaryMatch;

TEST(DefectMatching, CollectsNonZeroBytes) {
  const std::vector<std::uint8_t> syndrome{0, 1, 0, 255, 2, 0};
  EXPECT_EQ(collect_defects(syndrome), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_TRUE(collect_defects({}).empty());
}

TEST(DefectMatching, GreedyExamples) {
  struct Case {
    std::vector<std::uint64_t> defects;
    std::vector<Match> matches;
  };
  const Case cases[] = {
      {{}, {}},
      {{5}, {{5, B}}},
      {{0, 3, 4, 9}, {{3, 4}, {0, 9}}},
      {{2, 4, 6}, {{2, 4}, {6, B}}},
      {{1, 2, 4, 5}, {{1, 2}, {4, 5}}},
      {{0, 10, 11, 12, 30}, {{10, 11}, {0, 12}, {30, B}}},
  };
  for (const Case& c : cases) EXPECT_EQ(greedy_matches(c.defects), c.matches);
}

// The pairing as written: rescan every remaining pair for the first strictly smallest gap.
std::vector<Match> rescanning_pairs(std::vector<std::uint64_t> d) {
  std::vector<Match> out;
  while (d.size() >= 2) {
    std::size_t bk = 0, bl = 1;
    std::uint64_t best = d[1] - d[0];
    for (std::size_t k = 0; k < d.size(); ++k) {
      for (std::size_t l = k + 1; l < d.size(); ++l) {
        if (d[l] - d[k] < best) {
          best = d[l] - d[k];
          bk = k;
          bl = l;
        }
      }
    }
    out.push_back({d[bk], d[bl]});
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(bl));
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(bk));
  }
  if (d.size() == 1) out.push_back({d[0], B});
  return out;
}

std::vector<std::uint64_t> random_defects(std::mt19937_64& gen, std::uint64_t length, double density) {
  std::bernoulli_distribution fired(density);
  std::vector<std::uint64_t> d;
  for (std::uint64_t i = 0; i < length; ++i) {
    if (fired(gen)) d.push_back(i);
  }
  return d;
}

TEST(DefectMatching, GreedyHeapMatchesTheRescan) {
  std::mt19937_64 gen(0x9a1e);
  for (int trial = 0; trial < 600; ++trial) {
    const std::uint64_t length = 1 + gen() % 80;
    const double density = std::array{0.05, 0.2, 0.5, 0.9}[trial % 4];  // dense lists tie often
    const auto d = random_defects(gen, length, density);
    ASSERT_EQ(greedy_matches(d), rescanning_pairs(d)) << "trial " << trial;
  }
}

TEST(DefectMatching, FindRootCompressesThePath) {
  std::vector<std::uint64_t> parent{0, 0, 1, 2, 3, 5};
  EXPECT_EQ(find_root(parent, 4), 0u);
  EXPECT_EQ(parent, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(find_root(parent, 5), 5u);
}

std::set<std::set<std::uint64_t>> as_sets(std::span<const std::uint64_t> d, const std::vector<Cluster>& clusters) {
  std::set<std::set<std::uint64_t>> out;
  for (const Cluster& c : clusters) out.insert(std::set<std::uint64_t>(d.begin() + c.begin, d.begin() + c.end));
  return out;
}

// The clustering as written: join every pair of defects one apart, then group by root.
std::set<std::set<std::uint64_t>> all_pairs_clusters(const std::vector<std::uint64_t>& d) {
  std::vector<std::uint64_t> parent(d.empty() ? 0 : d.back() + 1);
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (std::size_t k = 0; k < d.size(); ++k) {
    for (std::size_t l = k + 1; l < d.size(); ++l) {
      if (d[l] - d[k] == 1) parent[find_root(parent, d[l])] = find_root(parent, d[k]);
    }
  }
  std::map<std::uint64_t, std::set<std::uint64_t>> by_root;
  for (std::uint64_t x : d) by_root[find_root(parent, x)].insert(x);
  std::set<std::set<std::uint64_t>> out;
  for (auto& [root, members] : by_root) out.insert(members);
  return out;
}

TEST(DefectMatching, UnionFindClusters) {
  const std::vector<std::uint64_t> d{1, 2, 3, 6};
  EXPECT_EQ(union_find_clusters(d), (std::vector<Cluster>{{0, 3}, {3, 4}}));
  EXPECT_TRUE(union_find_clusters({}).empty());

  std::mt19937_64 gen(0xc105);
  for (int trial = 0; trial < 400; ++trial) {
    const auto defects = random_defects(gen, 1 + gen() % 60, std::array{0.1, 0.5, 0.8}[trial % 3]);
    const auto clusters = union_find_clusters(defects);
    ASSERT_EQ(as_sets(defects, clusters), all_pairs_clusters(defects)) << "trial " << trial;
    for (std::size_t i = 1; i < clusters.size(); ++i) ASSERT_EQ(clusters[i].begin, clusters[i - 1].end);
  }
}

}  // namespace
}  // namespace kq::qec
