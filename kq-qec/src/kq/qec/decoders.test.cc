#include "kq/qec/decoders.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "kq/qec/codes.h"

namespace kq::qec {
namespace {

using Map = std::vector<std::vector<std::uint64_t>>;

std::vector<std::uint8_t> syndrome_of(std::size_t length, std::initializer_list<std::uint64_t> fired) {
  std::vector<std::uint8_t> s(length, 0);
  for (std::uint64_t i : fired) s[i] = 1;
  return s;
}

std::vector<std::uint64_t> qubits_of(const std::vector<Correction>& c) {
  std::vector<std::uint64_t> q;
  for (const Correction& x : c) {
    EXPECT_EQ(x.pauli, kCorrectX);
    q.push_back(x.qubit);
  }
  return q;
}

// Parity each check of `map` sees from X on `qubits` (multiplicity counts).
std::vector<std::uint8_t> fired_by(const Map& map, const std::vector<std::uint64_t>& qubits) {
  std::map<std::uint64_t, unsigned> count;
  for (std::uint64_t q : qubits) ++count[q];
  std::vector<std::uint8_t> s(map.size(), 0);
  for (std::size_t i = 0; i < map.size(); ++i) {
    for (std::uint64_t q : map[i]) {
      auto it = count.find(q);
      if (it != count.end()) s[i] ^= static_cast<std::uint8_t>(it->second & 1);
    }
  }
  return s;
}

// The checks of one kind of the surface code of distance d, as a decoder map.
Map checks_of(std::uint64_t d, std::uint8_t kind) {
  Map map;
  const auto code = QECCode::surface(d);
  for (const Stabilizer& s : code->checks) {
    if (s.paulis[0].second != kind) continue;
    map.emplace_back();
    for (const auto& [q, p] : s.paulis) map.back().push_back(q);
  }
  return map;
}

TEST(Decoders, RepetitionMap) {
  const auto five = repetition_syndrome_map(5);
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->syndrome_qubit_map, (Map{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(five->n_data, 5u);
  for (std::uint64_t n : {0, 1}) {
    EXPECT_TRUE(repetition_syndrome_map(n)->syndrome_qubit_map.empty());
    EXPECT_EQ(repetition_syndrome_map(n)->n_data, n);
  }
  EXPECT_EQ(chain_syndrome_map(3, 5), (Map{{3, 4}, {4, 5}}));
  EXPECT_TRUE(chain_syndrome_map(5, 5).empty());
  EXPECT_EQ(repetition_syndrome_map(1000, 1000).error().kind, CodeError::Kind::Memory);
  EXPECT_EQ(repetition_syndrome_map(UINT64_MAX).error().kind, CodeError::Kind::Memory);
}

// Chain decoding rules, checked qubit by qubit.
TEST(Decoders, ChainCorrections) {
  struct Case {
    const char* what;
    std::uint64_t n;  // data qubits of the chain
    std::size_t length;
    std::initializer_list<std::uint64_t> fired;
    std::vector<std::uint64_t> greedy, clusters;
  };
  const Case cases[] = {
      {"quiet", 5, 4, {}, {}, {}},
      {"empty syndrome", 5, 0, {}, {}, {}},
      {"pair", 11, 10, {2, 5}, {3, 4, 5}, {3, 4, 5}},
      {"lone defect, left is shorter", 11, 10, {3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"lone defect, right is shorter", 11, 10, {7}, {8, 9, 10}, {8, 9, 10}},
      {"lone defect, tie goes left", 10, 9, {4}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"pair through the boundary", 7, 6, {0, 5}, {0, 6}, {0, 6}},
      {"pair tied with the boundary: direct", 4, 3, {0, 2}, {1, 2}, {1, 2}},
      // Greedy: (1, 2) by qubit 2, then 3 to the boundary by 0 … 3; qubit 2 twice is dropped.
      {"cluster of three, first end closer", 11, 10, {1, 2, 3}, {0, 1, 3}, {0, 1, 3}},
      {"cluster of three, last end closer", 11, 10, {7, 8, 9}, {8, 10}, {8, 10}},
      {"defect past the map", 5, 8, {2, 6}, {3, 4}, {3, 4}},
      {"only defects past the map", 5, 8, {5, 7}, {}, {}},
      {"empty map", 1, 1, {0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = repetition_syndrome_map(c.n);
    const MWPMDecoder greedy(*data);
    const UnionFindDecoder clusters(*data);
    const auto s = syndrome_of(c.length, c.fired);
    EXPECT_EQ(qubits_of(greedy.decode(s)), c.greedy);
    auto got = qubits_of(clusters.decode(s));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.clusters);
  }
}

TEST(Decoders, CorrectionsComePerMatchAndCluster) {
  const auto data = *repetition_syndrome_map(11);
  // Matches (3, 4) then (0, 9): their qubits ascending within each, in the order found.
  EXPECT_EQ(qubits_of(MWPMDecoder(data).decode(syndrome_of(10, {0, 3, 4, 9}))),
            (std::vector<std::uint64_t>{4, 0, 10}));
  // Matches (2, 4), then 6 to the boundary.
  EXPECT_EQ(qubits_of(MWPMDecoder(data).decode(syndrome_of(10, {2, 4, 6}))),
            (std::vector<std::uint64_t>{3, 4, 7, 8, 9, 10}));
  // Clusters {2, 3} then {10, 14}, which meet at check 12 in the fourth round.
  const auto wide = *repetition_syndrome_map(21);
  EXPECT_EQ(qubits_of(UnionFindDecoder(wide).decode(syndrome_of(20, {2, 3, 10, 14}))),
            (std::vector<std::uint64_t>{3, 11, 12, 13, 14}));
  // Runs {1, 2, 3} and {6} grow into one cluster of four.
  EXPECT_EQ(qubits_of(UnionFindDecoder(data).decode(syndrome_of(10, {1, 2, 3, 6}))),
            (std::vector<std::uint64_t>{2, 4, 5, 6}));
}

TEST(Decoders, GraphOfAnOddMap) {
  // Qubit 7 flips checks 0, 1 and 2 (no edge); qubit 5 is listed twice in check 0 (flips
  // nothing there); check 3 is empty; checks 4 and 5 form a component without boundary.
  const Map map{{0, 1, 5, 5, 7}, {1, 2, 7}, {2, 3, 7}, {}, {8}, {8}};
  const DecoderGraph g(map);
  EXPECT_EQ(g.boundary_distance(0), 1u);
  EXPECT_EQ(g.boundary_distance(1), 2u);
  EXPECT_EQ(g.boundary_distance(2), 1u);
  EXPECT_EQ(g.boundary_distance(3), kUnreachable);
  EXPECT_EQ(g.boundary_distance(4), kUnreachable);
  EXPECT_EQ(g.boundary_distance(6), kUnreachable);
  const MWPMDecoder greedy({map, 9});
  EXPECT_EQ(qubits_of(greedy.decode(syndrome_of(6, {1}))), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(qubits_of(greedy.decode(syndrome_of(6, {4, 5}))), (std::vector<std::uint64_t>{8}));
  EXPECT_TRUE(greedy.decode(syndrome_of(6, {3})).empty());
  // (2, 4) cannot be joined: 2 goes to the boundary alone, 4 has no way there.
  EXPECT_EQ(qubits_of(greedy.decode(syndrome_of(6, {2, 4}))), (std::vector<std::uint64_t>{3}));
  // Union-find: a cluster that cannot grow further stays odd and its last defect gets nothing.
  const UnionFindDecoder clusters({map, 9});
  EXPECT_EQ(qubits_of(clusters.decode(syndrome_of(6, {1}))), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(qubits_of(clusters.decode(syndrome_of(6, {4, 5}))), (std::vector<std::uint64_t>{8}));
  EXPECT_TRUE(clusters.decode(syndrome_of(6, {3})).empty());
  EXPECT_TRUE(clusters.decode(syndrome_of(6, {4})).empty());
  EXPECT_EQ(qubits_of(clusters.decode(syndrome_of(6, {2, 4}))), (std::vector<std::uint64_t>{3}));
}

// Every syndrome of a map whose checks all reach the boundary is fired again by the
// corrections, which name no qubit twice. The decoders in use have decoded before: they
// give what fresh ones give.
void expect_reproduced(const MWPMDecoder& used_greedy, const UnionFindDecoder& used_clusters,
                       const std::vector<std::uint8_t>& s, const std::string& what) {
  const DecoderData& data = used_greedy.data();
  const Map& map = data.syndrome_qubit_map;
  std::vector<std::uint8_t> want(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) want[i] = s[i] != 0;
  for (const bool greedy : {true, false}) {
    const auto qubits = qubits_of(greedy ? used_greedy.decode(s) : used_clusters.decode(s));
    ASSERT_EQ(qubits, qubits_of(greedy ? MWPMDecoder(data).decode(s) : UnionFindDecoder(data).decode(s))) << what;
    ASSERT_EQ(fired_by(map, qubits), want) << (greedy ? "greedy, " : "clusters, ") << what;
    ASSERT_EQ(std::set(qubits.begin(), qubits.end()).size(), qubits.size()) << what;
    ASSERT_LE(qubits.size(), data.n_data) << what;
  }
}

TEST(Decoders, RandomSyndromesAreReproduced) {
  std::mt19937_64 gen(0x5eed);
  std::vector<std::pair<std::string, Map>> maps;
  for (std::uint64_t d = 3; d <= 101; d += 7) maps.emplace_back("chain " + std::to_string(d), chain_syndrome_map(0, d - 1));
  for (std::uint64_t d : {3, 5, 7, 9}) maps.emplace_back("surface Z " + std::to_string(d), checks_of(d, kCheckZ));
  for (const auto& [name, map] : maps) {
    std::set<std::uint64_t> all;
    for (const auto& entry : map) all.insert(entry.begin(), entry.end());
    const DecoderData data{map, all.size()};
    const MWPMDecoder greedy(data);
    const UnionFindDecoder clusters(data);
    for (const double p : {0.02, 0.1, 0.3, 0.7}) {
      std::bernoulli_distribution fired(p);
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint8_t> s(map.size() + trial % 3);  // a longer syndrome is accepted
        for (auto& b : s) b = fired(gen) ? static_cast<std::uint8_t>(1 + gen() % 255) : 0;
        expect_reproduced(greedy, clusters, s, name + " p=" + std::to_string(p));
      }
    }
  }
}

TEST(Decoders, IsolatedChainErrorsAreUndone) {
  // Single errors three or more checks apart from each other and from the ends: both
  // decoders give back exactly the error.
  for (std::uint64_t n : {15, 40}) {
    const auto data = *repetition_syndrome_map(n);
    for (std::uint64_t q = 3; q + 3 < n; ++q) {
      for (std::uint64_t r = q + 4; r + 3 < n; r += 3) {
        std::vector<std::uint8_t> s = fired_by(data.syndrome_qubit_map, {q, r});
        EXPECT_EQ(qubits_of(MWPMDecoder(data).decode(s)), (std::vector<std::uint64_t>{q, r}));
        EXPECT_EQ(qubits_of(UnionFindDecoder(data).decode(s)), (std::vector<std::uint64_t>{q, r}));
      }
    }
  }
}

// X on one data qubit of the surface code, decoded from the Z checks, leaves a residual
// with no syndrome that is not the logical X: it meets the logical Z, Z on column 0 (which
// commutes with every X check), an even number of times.
TEST(Decoders, SingleSurfaceErrorsAreCorrected) {
  for (const std::uint64_t d : {3, 5, 7}) {
    const Map z = checks_of(d, kCheckZ);
    for (const auto& x : checks_of(d, kCheckX)) {
      ASSERT_EQ(std::count_if(x.begin(), x.end(), [d](std::uint64_t q) { return q % d == 0; }) % 2, 0);
    }
    const DecoderData data{z, d * d};
    for (std::uint64_t q = 0; q < d * d; ++q) {
      const auto s = fired_by(z, {q});
      for (const bool greedy : {true, false}) {
        SCOPED_TRACE(testing::Message() << "d " << d << " qubit " << q << (greedy ? " greedy" : " clusters"));
        auto residual = qubits_of(greedy ? MWPMDecoder(data).decode(s) : UnionFindDecoder(data).decode(s));
        residual.push_back(q);
        EXPECT_EQ(fired_by(z, residual), std::vector<std::uint8_t>(z.size(), 0));
        std::map<std::uint64_t, unsigned> times;
        for (std::uint64_t r : residual) ++times[r];
        unsigned on_column = 0;
        for (const auto& [r, k] : times) on_column += (k % 2) * (r % d == 0);
        EXPECT_EQ(on_column % 2, 0u);
      }
    }
  }
  // The union-find decoder once closed the logical X0 X1 X2 here.
  const UnionFindDecoder three({{{1, 2, 4, 5}, {3, 4, 6, 7}, {0, 1}, {7, 8}}, 9});
  EXPECT_EQ(qubits_of(three.decode(std::vector<std::uint8_t>{1, 0, 1, 0})), (std::vector<std::uint64_t>{1}));
}

// A long decode asks its stop check now and then and gives up when it answers true.
TEST(Decoders, LongDecodesStopWhenAsked) {
  const auto data = *repetition_syndrome_map(100'001);
  const auto s = syndrome_of(100'000, {30'000, 70'000});
  for (const bool greedy : {true, false}) {
    int asked = 0;
    const StopCheck on_second = [&asked] { return ++asked == 2; };
    const auto stopped = greedy ? MWPMDecoder(data).decode(s, on_second) : UnionFindDecoder(data).decode(s, on_second);
    EXPECT_FALSE(stopped.has_value());
    EXPECT_EQ(asked, 2);
    const StopCheck never = [] { return false; };
    const auto done = greedy ? MWPMDecoder(data).decode(s, never) : UnionFindDecoder(data).decode(s, never);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->size(), 40'000u);
  }
}

}  // namespace
}  // namespace kq::qec
