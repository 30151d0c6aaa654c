#include "kq/qec/defect_matching.h"

#include <algorithm>
#include <array>
#include <random>

#include <gtest/gtest.h>

#include "kq/qec/decoders.h"

namespace kq::qec {
namespace {

constexpr std::uint64_t B = kBoundaryMatch;
using Map = std::vector<std::vector<std::uint64_t>>;

std::vector<Match> greedy(const DecoderGraph& g, std::span<const std::uint64_t> defects) {
  const StopCheck never;
  StopPoll poll(never);
  MatchScratch scratch;
  return *greedy_matches(g, defects, poll, scratch);
}

TEST(DefectMatching, CollectsNonZeroBytes) {
  const std::vector<std::uint8_t> syndrome{0, 1, 0, 255, 2, 0};
  EXPECT_EQ(collect_defects(syndrome), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_TRUE(collect_defects({}).empty());
}

TEST(DefectMatching, GreedyExamplesOnAChain) {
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
      {{3, 40, 45}, {{3, 40}, {45, B}}},  // 40 and 45 are off the 40-check chain
  };
  const DecoderGraph chain(chain_syndrome_map(0, 40));
  for (const Case& c : cases) EXPECT_EQ(greedy(chain, c.defects), c.matches);
}

// The pairing as written: rescan every remaining pair for the first strictly smallest
// distance (UINT64_MAX for pairs no path joins).
template <class Distance>
std::vector<Match> rescanning_pairs(std::vector<std::uint64_t> d, Distance distance) {
  std::vector<Match> out;
  while (d.size() >= 2) {
    std::size_t bk = 0, bl = 1;
    std::uint64_t best = distance(d[0], d[1]);
    for (std::size_t k = 0; k < d.size(); ++k) {
      for (std::size_t l = k + 1; l < d.size(); ++l) {
        if (distance(d[k], d[l]) < best) {
          best = distance(d[k], d[l]);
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

// On the repetition map the graph distance is the index gap, so the pairing is the one by
// index gap.
TEST(DefectMatching, GraphDistanceIsTheIndexGapOnAChain) {
  std::mt19937_64 gen(0x9a1e);
  for (int trial = 0; trial < 600; ++trial) {
    const std::uint64_t n = 2 + gen() % 80;
    const DecoderGraph chain(repetition_syndrome_map(n)->syndrome_qubit_map);
    const double density = std::array{0.05, 0.2, 0.5, 0.9}[trial % 4];  // dense lists tie often
    const auto d = random_defects(gen, n - 1, density);
    ASSERT_EQ(greedy(chain, d), rescanning_pairs(d, [](std::uint64_t a, std::uint64_t b) { return b - a; }))
        << "trial " << trial;
  }
}

// Distances over checks only, by a search from every check.
std::vector<std::vector<std::uint64_t>> check_distances(const Map& map) {
  const std::size_t n = map.size();
  std::vector<std::vector<std::size_t>> holders;  // per qubit, the checks that flip it
  for (std::size_t c = 0; c < n; ++c) {
    for (std::uint64_t q : map[c]) {
      if (holders.size() <= q) holders.resize(q + 1);
      holders[q].push_back(c);
    }
  }
  std::vector<std::vector<std::uint64_t>> dist(n, std::vector<std::uint64_t>(n, UINT64_MAX));
  for (std::size_t s = 0; s < n; ++s) {
    std::vector<std::size_t> queue{s};
    dist[s][s] = 0;
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const std::size_t v = queue[h];
      for (std::uint64_t q : map[v]) {
        if (holders[q].size() != 2) continue;  // the random maps list a qubit once per check
        const std::size_t w = holders[q][0] == v ? holders[q][1] : holders[q][0];
        if (dist[s][w] != UINT64_MAX) continue;
        dist[s][w] = dist[s][v] + 1;
        queue.push_back(w);
      }
    }
  }
  return dist;
}

// Maps whose qubits flip one, two or three checks: boundary links, links, no link; some
// checks empty, some parts cut off from the rest.
Map random_map(std::mt19937_64& gen, std::size_t n_checks, std::size_t n_qubits) {
  Map map(n_checks);
  for (std::uint64_t q = 0; q < n_qubits; ++q) {
    const std::size_t flips = std::array{1, 2, 2, 2, 2, 3}[gen() % 6];
    std::vector<std::size_t> checks;
    while (checks.size() < flips) {
      const std::size_t c = gen() % n_checks;
      if (std::find(checks.begin(), checks.end(), c) == checks.end()) checks.push_back(c);
    }
    for (std::size_t c : checks) map[c].push_back(q);
  }
  return map;
}

TEST(DefectMatching, GreedyMatchesTheRescanOnRandomMaps) {
  std::mt19937_64 gen(0x6a7e);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n_checks = 2 + gen() % 40;
    const Map map = random_map(gen, n_checks, gen() % (2 * n_checks));
    const auto dist = check_distances(map);
    const DecoderGraph g(map);
    const auto d = random_defects(gen, n_checks + trial % 3, std::array{0.1, 0.3, 0.7}[trial % 3]);
    const auto distance = [&](std::uint64_t a, std::uint64_t b) {
      return a < n_checks && b < n_checks ? dist[a][b] : UINT64_MAX;
    };
    ASSERT_EQ(greedy(g, d), rescanning_pairs(d, distance)) << "trial " << trial;
  }
}

TEST(DefectMatching, GreedyStopsWhenAsked) {
  const DecoderGraph chain(chain_syndrome_map(0, 200'000));
  const std::vector<std::uint64_t> far{10, 199'990};
  int asked = 0;
  const StopCheck after_three = [&asked] { return ++asked == 3; };
  StopPoll poll(after_three);
  MatchScratch scratch;
  EXPECT_FALSE(greedy_matches(chain, far, poll, scratch).has_value());
  // A stopped call leaves its scratch at rest for the next one.
  EXPECT_TRUE(std::all_of(scratch.position.begin(), scratch.position.end(), [](std::size_t p) { return p == SIZE_MAX; }));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(poll.stop(0));
  EXPECT_EQ(greedy(chain, far), (std::vector<Match>{{10, 199'990}}));
}

TEST(DefectMatching, FindRootCompressesThePath) {
  std::vector<std::uint64_t> parent{0, 0, 1, 2, 3, 5};
  EXPECT_EQ(find_root(parent, 4), 0u);
  EXPECT_EQ(parent, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(find_root(parent, 5), 5u);
}

}  // namespace
}  // namespace kq::qec
