/*
 * Checks CouplingMap against a Floyd-Warshall hop matrix computed from the map's own edges() list.
 * The checks cover a table of builders with exact qubit and link counts, leading links and chosen
 * distances; the heavy-hex lattice shape; random link lists; queries with indices outside the map;
 * and the refusals with their kind and message. Every built map goes through
 * expect_distances_match_links, so distance, is_connected and max_distance are checked for every
 * ordered pair, not only the pairs listed.
 */
#include "kq/router/coupling_map.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/rng.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq::router {
namespace {

using kq::test::stop_message;
using Links = std::vector<Link>;

// Floyd-Warshall over the plain link list: an independent source for the hop matrix.
std::vector<std::uint64_t> reference_hops(std::uint64_t n, const Links& links) {
  // Unreachable pairs start at kUnreachable and only the diagonal starts at 0; links then lower
  // their entries to 1.
  std::vector<std::uint64_t> d(n * n, kUnreachable);
  for (std::uint64_t q = 0; q < n; ++q) d[q * n + q] = 0;
  // Taking the min with 1 means a repeated or reversed link rewrites the same value, so repeats
  // collapse as they do in the map.
  for (const auto& [a, b] : links) d[a * n + b] = d[b * n + a] = std::min<std::uint64_t>(d[a * n + b], 1);
  for (std::uint64_t k = 0; k < n; ++k) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) {
        // Adding kUnreachable would wrap to a small number, so only two finite legs are combined;
        // this is also why the sum cannot overflow for at most 12 or 144 qubits.
        if (d[i * n + k] != kUnreachable && d[k * n + j] != kUnreachable) {
          d[i * n + j] = std::min(d[i * n + j], d[i * n + k] + d[k * n + j]);
        }
      }
    }
  }
  return d;
}

// Runs every ordered pair, a == b included, where the reference gives 0, so is_connected must also
// be true there.
void expect_distances_match_links(const CouplingMap& map, const std::string& name) {
  const std::uint64_t n = map.n_qubits();
  // The reference comes from edges(), so this checks the hop matrix against the map's own
  // adjacency; whether the builder produced the right links is checked by the table's counts and
  // prefixes.
  const auto expected = reference_hops(n, map.edges());
  std::uint64_t largest = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    for (std::uint64_t b = 0; b < n; ++b) {
      // ASSERT stops at the first wrong distance, so a broken matrix reports one pair instead of n
      // * n.
      ASSERT_EQ(map.distance(a, b), expected[a * n + b]) << name << " " << a << "->" << b;
      EXPECT_EQ(map.is_connected(a, b), expected[a * n + b] <= 1) << name;
      // Unreachable pairs are left out, matching max_distance's largest finite hop count; with no
      // links only the zero diagonal counts, so largest stays 0.
      if (expected[a * n + b] != kUnreachable) largest = std::max(largest, expected[a * n + b]);
    }
  }
  EXPECT_EQ(map.max_distance(), largest) << name;
}

// One builder under test: build runs inside the loop so a failure is reported with the case name,
// and distances are spot checks of (pair, hops) on top of the full reference check.
struct BuilderCase {
  std::string name;
  std::function<MapResult<CouplingMap>()> build;
  std::uint64_t n_qubits;
  std::uint64_t n_edges;
  Links first_links;  // a prefix of edges()
  std::vector<std::pair<Link, std::uint64_t>> distances;
};

// Worked counts: grid(2, 3) has 2 * 2 horizontal plus 3 vertical links, 7; grid(12, 12) has 2 * 12
// * 11 = 264, and from corner 0 to corner 143 it takes 11 + 11 = 22 hops. ionq_forte has 36 * 35 /
// 2 = 630 links. linear(0) queried at (5, 5) shows that a == b gives 0 even on an empty map.
TEST(CouplingMap, BuilderTable) {
  const std::uint64_t inf = kUnreachable;
  // heavy_hex(7) has width ceil(sqrt(7)) = 3 and rows {0,1,2}, {3,4,5}, {6}. That gives 4
  // horizontal links plus vertical links from even columns (0,3), (2,5) and (3,6), 7 in all. In
  // heavy_hex(127), qubit 1 sits in an odd column with no link down, so 1 to 13 goes 1-0-12-13, 3
  // hops.
  const BuilderCase cases[] = {
      {"linear(0)", [] { return CouplingMap::linear(0); }, 0, 0, {}, {{{5, 5}, 0}}},
      {"linear(1)", [] { return CouplingMap::linear(1); }, 1, 0, {}, {}},
      {"linear(4)", [] { return CouplingMap::linear(4); }, 4, 3, {{0, 1}, {1, 2}, {2, 3}}, {{{0, 3}, 3}, {{3, 0}, 3}}},
      {"grid(2, 3)", [] { return CouplingMap::grid(2, 3); }, 6, 7,
       {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 5}, {3, 4}, {4, 5}}, {{{0, 5}, 3}, {{2, 3}, 3}}},
      {"grid(0, 5)", [] { return CouplingMap::grid(0, 5); }, 0, 0, {}, {}},
      {"grid(5, 0)", [] { return CouplingMap::grid(5, 0); }, 0, 0, {}, {}},
      {"grid(12, 12)", [] { return CouplingMap::grid(12, 12); }, 144, 264, {{0, 1}, {0, 12}}, {{{0, 143}, 22}}},
      {"all_to_all(4)", [] { return CouplingMap::all_to_all(4); }, 4, 6, {{0, 1}, {0, 2}, {0, 3}, {1, 2}},
       {{{1, 3}, 1}}},
      {"heavy_hex(0)", [] { return CouplingMap::heavy_hex(0); }, 0, 0, {}, {}},
      {"heavy_hex(1)", [] { return CouplingMap::heavy_hex(1); }, 1, 0, {}, {}},
      {"heavy_hex(2)", [] { return CouplingMap::heavy_hex(2); }, 2, 1, {{0, 1}}, {}},
      {"heavy_hex(3)", [] { return CouplingMap::heavy_hex(3); }, 3, 2, {{0, 1}, {0, 2}}, {{{1, 2}, 2}}},
      {"heavy_hex(7)", [] { return CouplingMap::heavy_hex(7); }, 7, 7,
       {{0, 1}, {0, 3}, {1, 2}, {2, 5}, {3, 4}, {3, 6}, {4, 5}}, {{{6, 5}, 3}, {{6, 2}, 4}, {{1, 4}, 3}}},
      // width 12, 11 rows, the last holding qubits 120 to 126
      {"heavy_hex(127)", [] { return CouplingMap::heavy_hex(127); }, 127, 174, {{0, 1}, {0, 12}, {1, 2}},
       {{{120, 126}, 6}, {{1, 13}, 3}}},
      {"ibm_eagle()", [] { return CouplingMap::ibm_eagle(); }, 127, 174, {{0, 1}, {0, 12}}, {{{0, 126}, 16}}},
      {"ionq_forte()", [] { return CouplingMap::ionq_forte(); }, 36, 630, {{0, 1}, {0, 2}}, {{{0, 35}, 1}}},
      {"repeats collapse", [] { return CouplingMap::from_edges(3, Links{{0, 1}, {1, 0}, {0, 1}}); }, 3, 1,
       {{0, 1}}, {{{0, 2}, inf}}},
      {"two islands", [] { return CouplingMap::from_edges(4, Links{{0, 1}, {2, 3}}); }, 4, 2, {{0, 1}, {2, 3}},
       {{{0, 2}, inf}, {{1, 2}, inf}, {{3, 2}, 1}}},
      // Complete graphs are answered without a search; one link short, they are searched.
      {"all_to_all(1)", [] { return CouplingMap::all_to_all(1); }, 1, 0, {}, {{{0, 0}, 0}}},
      {"all_to_all(2)", [] { return CouplingMap::all_to_all(2); }, 2, 1, {{0, 1}}, {{{1, 0}, 1}}},
      {"complete, reversed and repeated",
       [] { return CouplingMap::from_edges(4, Links{{3, 2}, {1, 0}, {3, 0}, {2, 1}, {0, 2}, {3, 1}, {1, 0}}); }, 4, 6,
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, {{{2, 3}, 1}}},
      {"complete but one link",
       [] { return CouplingMap::from_edges(4, Links{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {0, 1}}); }, 4, 5,
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}}, {{{2, 3}, 2}}},
  };
  for (const BuilderCase& c : cases) {
    const auto map = c.build();
    // ASSERT, because the lines below dereference the map.
    ASSERT_TRUE(map.has_value()) << c.name << ": " << map.error().message;
    EXPECT_EQ(map->n_qubits(), c.n_qubits) << c.name;
    EXPECT_EQ(map->n_edges(), c.n_edges) << c.name;
    const Links edges = map->edges();
    // edges() lists each link once while neighbours stores it twice, so this ties edges() to
    // n_edges() = neighbours_.size() / 2.
    EXPECT_EQ(edges.size(), c.n_edges) << c.name;
    EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end())) << c.name;
    // Guards the prefix slice below, so begin() + first_links.size() stays inside edges.
    ASSERT_GE(edges.size(), c.first_links.size()) << c.name;
    EXPECT_EQ(Links(edges.begin(), edges.begin() + c.first_links.size()), c.first_links) << c.name;
    for (const auto& [pair, hops] : c.distances) {
      EXPECT_EQ(map->distance(pair.first, pair.second), hops) << c.name << " " << pair.first << "->" << pair.second;
    }
    // Every case, empty maps included, gets the all-pairs check against the reference.
    expect_distances_match_links(*map, c.name);
  }
}

TEST(CouplingMap, HeavyHexLinksComeFromEvenColumnsOnly) {
  const auto map = CouplingMap::ibm_eagle();
  // 12 = ceil(sqrt(127)), since 11 * 11 = 121 < 127 <= 144.
  const std::uint64_t w = 12;
  for (const auto& [a, b] : map.edges()) {
    // Edges come as (smaller, larger): b == a + 1 is a horizontal link, and any other link must be
    // vertical, b == a + w. A pair like (11, 12) would cross rows, which the row check catches.
    if (b == a + 1) {
      EXPECT_EQ(a / w, b / w) << a;  // horizontal links stay in their row
    } else {
      EXPECT_EQ(b, a + w);
      EXPECT_EQ(a % w % 2, 0u) << a;
    }
  }
  // 126 = 10 * 12 + 6 sits in even column 6, so it links up to 114 and left to 125; qubit 127 does
  // not exist, so there is no right neighbour.
  const auto last = map.neighbours(126);  // the short last row hangs from even columns above
  EXPECT_EQ(std::vector<std::uint64_t>(last.begin(), last.end()), (std::vector<std::uint64_t>{114, 125}));
}

TEST(CouplingMap, RandomEdgeListsMatchTheReference) {
  ChaCha12Rng rng(0xC0FFEE);
  for (int round = 0; round < 30; ++round) {
    // n is at least 1, so below(n) below has a nonempty range; up to 2n - 1 draws allow repeated
    // and reversed links.
    const std::uint64_t n = 1 + rng.below(12);
    Links links;
    for (std::uint64_t k = rng.below(2 * n); k > 0; --k) {
      const std::uint64_t a = rng.below(n), b = rng.below(n);
      // Self-links are refused by from_edges, so they are dropped here to keep every round
      // buildable.
      if (a != b) links.emplace_back(a, b);
    }
    const auto map = CouplingMap::from_edges(n, links);
    ASSERT_TRUE(map.has_value());
    // Each link is checked in the direction it was given, including reversed ones, so both stored
    // directions are exercised.
    for (const auto& [a, b] : links) EXPECT_TRUE(map->is_connected(a, b));
    for (std::uint64_t q = 0; q < n; ++q) {
      const auto adj = map->neighbours(q);
      EXPECT_TRUE(std::is_sorted(adj.begin(), adj.end()));
      // On a sorted list adjacent_find finds any duplicate, so none means repeats collapsed per
      // qubit.
      EXPECT_EQ(std::adjacent_find(adj.begin(), adj.end()), adj.end());
    }
    expect_distances_match_links(*map, "round " + std::to_string(round));
  }
}

TEST(CouplingMap, QueriesOutsideTheMap) {
  const auto map = *CouplingMap::linear(3);
  // a == b answers true without an index check, even for 5, which is not a qubit of linear(3).
  EXPECT_TRUE(map.is_connected(5, 5));
  // is_connected answers false for an outside index in either position, whereas distance below
  // stops.
  EXPECT_FALSE(map.is_connected(0, 7));
  EXPECT_FALSE(map.is_connected(7, 0));
  EXPECT_EQ(map.distance(9, 9), 0u);
  // The message names whichever index is out of range, here the second.
  EXPECT_EQ(stop_message([&] { (void)map.distance(0, 9); }), "index out of bounds: the len is 3 but the index is 9");
  EXPECT_EQ(stop_message([&] { (void)map.distance(8, 0); }), "index out of bounds: the len is 3 but the index is 8");
}

TEST(CouplingMap, Refusals) {
  // An out-of-range endpoint stops the call instead of returning an error result.
  EXPECT_EQ(stop_message([] { (void)CouplingMap::from_edges(2, Links{{0, 2}}); }),
            "index out of bounds: the len is 2 but the index is 2");
  // Pairs are checked in order with the first endpoint first, so (4, 0) reports 4 and the 5 in the
  // next pair is never reached.
  EXPECT_EQ(stop_message([] { (void)CouplingMap::from_edges(3, Links{{4, 0}, {0, 5}}); }),
            "index out of bounds: the len is 3 but the index is 4");

  struct Refusal {
    std::string name;
    MapResult<CouplingMap> result;
    ErrorKind kind;
    std::string message_part;
  };
  // The results are built when the array is built. Worked sizes: grid rows times columns is 2^32 *
  // (2^32 + 1) = 2^64 + 2^32, past 2^64 - 1. For linear(10^6), 10^12 hop entries of 8 bytes
  // already make 8 * 10^12 bytes. heavy_hex(2^40) needs 2^80 hop entries, which no 64-bit size
  // holds.
  const Refusal refusals[] = {
      {"self-link", CouplingMap::from_edges(3, Links{{0, 1}, {1, 1}}), ErrorKind::Value,
       "self-link (1, 1) in coupling map"},
      {"grid overflow", CouplingMap::grid(std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1),
       ErrorKind::Overflow, "4294967296 rows and 4294967297 columns"},
      {"linear(10**6)", CouplingMap::linear(1000000), ErrorKind::Memory,
       "coupling map of 1000000 qubits needs 8000032000000 bytes"},
      {"heavy_hex past 64 bits", CouplingMap::heavy_hex(std::uint64_t{1} << 40), ErrorKind::Memory,
       "64-bit size"},
      {"all_to_all past 64 bits", CouplingMap::all_to_all(UINT64_MAX), ErrorKind::Memory, "64-bit size"},
  };
  for (const Refusal& r : refusals) {
    // ASSERT, because error() is read next.
    ASSERT_FALSE(r.result.has_value()) << r.name;
    EXPECT_EQ(r.result.error().kind, r.kind) << r.name;
    // Only a part of the message is matched, so surrounding wording may change.
    EXPECT_NE(r.result.error().message.find(r.message_part), std::string::npos)
        << r.name << ": " << r.result.error().message;
  }
}

}  // namespace
}  // namespace kq::router
