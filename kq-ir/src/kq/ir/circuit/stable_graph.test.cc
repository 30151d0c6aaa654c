/*
 * Checks StableGraph against a simple reference model of its five index rules, then tests specific
 * cases. The model keeps deques with the newest edge in front and uses vectors as stacks of vacant
 * slots. A randomised test applies the same edits to both and compares every slot, weight,
 * endpoint and list order. Two fixed scenarios trace slot reuse after removing nodes, and how
 * vacant and out-of-range indices are handled.
 */
#include "kq/ir/circuit/stable_graph.h"

#include <algorithm>
#include <deque>
#include <random>

#include <gtest/gtest.h>

namespace kq {
namespace {

using G = StableGraph<int, int>;

// A plain model of the five graph rules: per-node lists with the newest edge in front and
// vacant slots on stacks.
struct Model {
  std::vector<std::optional<int>> nodes;
  std::vector<std::optional<int>> edges;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
  // Per-node edge lists, newest first, in the order StableGraph::edges returns them. They are
  // indexed by node slot and stay in place, emptied, while a node is vacant.
  std::vector<std::deque<std::uint32_t>> out, in;
  std::vector<std::uint32_t> free_nodes, free_edges;

  std::uint32_t add_node(int w) {
    std::uint32_t n;
    if (!free_nodes.empty()) {
      // The most recently freed slot sits at the back, which gives rule 2's last-vacated-first
      // order.
      n = free_nodes.back();
      free_nodes.pop_back();
    } else {
      n = static_cast<std::uint32_t>(nodes.size());
      nodes.emplace_back();
      // out and in grow together with nodes, so every node index, fresh or reused, has both lists.
      out.emplace_back();
      in.emplace_back();
    }
    nodes[n] = w;
    return n;
  }
  std::uint32_t add_edge(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t e;
    if (!free_edges.empty()) {
      e = free_edges.back();
      free_edges.pop_back();
    } else {
      e = static_cast<std::uint32_t>(edges.size());
      edges.emplace_back();
      ends.emplace_back();
    }
    edges[e] = w;
    ends[e] = {a, b};
    // push_front puts the new edge at the head of both lists, as rule 3 requires.
    out[a].push_front(e);
    in[b].push_front(e);
    return e;
  }
  void remove_edge(std::uint32_t e) {
    auto& o = out[ends[e].first];
    // For a live edge, find hits it exactly once in each list, even for a self-loop, because
    // outgoing and incoming lists are separate.
    o.erase(std::find(o.begin(), o.end(), e));
    auto& i = in[ends[e].second];
    i.erase(std::find(i.begin(), i.end(), e));
    edges[e].reset();
    free_edges.push_back(e);
  }
  // Drains outgoing edges and then incoming ones, each time from the head. Edges therefore enter
  // free_edges in the same order the graph vacates them.
  void remove_node(std::uint32_t n) {
    while (!out[n].empty()) remove_edge(out[n].front());
    while (!in[n].empty()) remove_edge(in[n].front());
    nodes[n].reset();
    free_nodes.push_back(n);
  }
  std::vector<std::uint32_t> live_nodes() const {
    std::vector<std::uint32_t> v;
    for (std::uint32_t n = 0; n < nodes.size(); ++n) {
      if (nodes[n]) v.push_back(n);
    }
    return v;
  }
  std::vector<std::uint32_t> live_edges() const {
    std::vector<std::uint32_t> v;
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
      if (edges[e]) v.push_back(e);
    }
    return v;
  }
};

void expect_same(const G& g, const Model& m) {
  // Slot counts are asserted first because the loops below index the graph by the model's sizes.
  ASSERT_EQ(g.node_bound(), m.nodes.size());
  ASSERT_EQ(g.edge_bound(), m.edges.size());
  EXPECT_EQ(g.node_count(), m.live_nodes().size());
  EXPECT_EQ(g.edge_count(), m.live_edges().size());
  for (std::uint32_t n = 0; n < m.nodes.size(); ++n) {
    ASSERT_EQ(g.contains_node(n), m.nodes[n].has_value()) << "node " << n;
    if (!m.nodes[n]) continue;
    EXPECT_EQ(*g.node_weight(n), *m.nodes[n]);
    EXPECT_EQ(g.edges(n, G::kOut), std::vector<std::uint32_t>(m.out[n].begin(), m.out[n].end())) << "out of " << n;
    EXPECT_EQ(g.edges(n, G::kIn), std::vector<std::uint32_t>(m.in[n].begin(), m.in[n].end())) << "in of " << n;
  }
  for (std::uint32_t e = 0; e < m.edges.size(); ++e) {
    ASSERT_EQ(g.contains_edge(e), m.edges[e].has_value()) << "edge " << e;
    if (!m.edges[e]) continue;
    EXPECT_EQ(*g.edge_weight(e), *m.edges[e]);
    EXPECT_EQ(g.edge_source(e), m.ends[e].first);
    EXPECT_EQ(g.edge_target(e), m.ends[e].second);
  }
}

TEST(StableGraph, RandomEditsFollowThePlainModel) {
  for (const unsigned seed : {11u, 12u, 13u}) {
    std::mt19937 rng(seed);
    G g;
    Model m;
    int weight = 0;
    for (int step = 0; step < 2000; ++step) {
      const auto live = m.live_nodes();
      // Values 0 to 2 add a node, 3 to 6 add an edge, 7 and 8 remove an edge, and 9 removes a
      // node. With fewer than two live nodes a node is always added, so the other branches always
      // have nodes to pick.
      const int choice = static_cast<int>(rng() % 10);
      if (live.size() < 2 || choice < 3) {
        // The weight rises on every add, so each node and edge gets a distinct weight, and a wrong
        // slot shows up as a wrong weight.
        ++weight;
        // Both sides must return the same index, which checks rule 2 on every add.
        ASSERT_EQ(g.add_node(weight), m.add_node(weight));
      } else if (choice < 7) {
        // Parallel edges and self-loops are both allowed in a multigraph.
        const std::uint32_t a = live[rng() % live.size()], b = live[rng() % live.size()];
        ++weight;
        ASSERT_EQ(g.add_edge(a, b, weight), m.add_edge(a, b, weight));
      } else if (choice < 9) {
        const auto le = m.live_edges();
        // With no live edge the step is skipped, including its periodic comparison.
        if (le.empty()) continue;
        const std::uint32_t e = le[rng() % le.size()];
        const std::optional<int> w = g.remove_edge(e);
        ASSERT_TRUE(w.has_value());
        // m.edges[e] is read here, before the model clears it on the next line.
        EXPECT_EQ(*w, *m.edges[e]);
        m.remove_edge(e);
      } else {
        const std::uint32_t n = live[rng() % live.size()];
        const std::optional<int> w = g.remove_node(n);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(*w, *m.nodes[n]);
        m.remove_node(n);
      }
      // The full comparison walks every slot, so it runs every 50 steps and once more after the
      // loop.
      if (step % 50 == 0) expect_same(g, m);
    }
    expect_same(g, m);
  }
}

TEST(StableGraph, RemovalOrderDecidesWhichSlotsComeBackFirst) {
  G g;
  const std::uint32_t a = g.add_node(0), b = g.add_node(1), c = g.add_node(2);
  const std::uint32_t e0 = g.add_edge(a, b, 0);  // out of a: e0
  const std::uint32_t e1 = g.add_edge(a, c, 1);  // out of a: e1, e0
  const std::uint32_t e2 = g.add_edge(c, a, 2);  // in of a: e2
  ASSERT_EQ(std::vector<std::uint32_t>({e1, e0}), g.edges(a, G::kOut));
  g.remove_node(a);  // removes e1, e0 (outgoing, head first), then e2
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_TRUE(g.edges(b, G::kIn).empty());
  EXPECT_TRUE(g.edges(c, G::kOut).empty());
  // The last edge removed is reused first.
  EXPECT_EQ(g.add_edge(b, c, 3), e2);
  EXPECT_EQ(g.add_edge(b, c, 4), e0);
  EXPECT_EQ(g.add_edge(b, c, 5), e1);
  // Once the free stack is empty, the fourth edge appends slot 3, one past the three edges created
  // earlier.
  EXPECT_EQ(g.add_edge(b, c, 6), 3u);
  g.remove_node(b);
  g.remove_node(c);
  // Removing b frees its four edges and leaves c with none. The node free stack, from the top, is
  // then c, b, a, so a was freed first and comes back last, before a fresh slot 3.
  EXPECT_EQ(g.add_node(7), c);
  EXPECT_EQ(g.add_node(8), b);
  EXPECT_EQ(g.add_node(9), a);
  EXPECT_EQ(g.add_node(10), 3u);
}

TEST(StableGraph, VacantAndOutOfRangeIndices) {
  G g;
  const std::uint32_t a = g.add_node(1);
  g.remove_node(a);
  EXPECT_FALSE(g.remove_node(a).has_value());
  EXPECT_FALSE(g.remove_node(99).has_value());
  // Edge 0 was never created, so this index is out of range rather than vacant.
  EXPECT_FALSE(g.remove_edge(0).has_value());
  EXPECT_EQ(g.node_weight(a), nullptr);
  // Methods that need a live index fail through KQ_CHECK, which the test expects as
  // InternalFailure. add_edge checks both endpoints before it takes a slot.
  EXPECT_THROW(g.add_edge(a, a, 0), InternalFailure);
  EXPECT_THROW(g.edges(a, G::kIn), InternalFailure);
}

}  // namespace
}  // namespace kq
