#pragma once
// A directed multigraph whose nodes and edges live in slots with stable 32-bit indices.
// The compiler edits circuits in place and relies on exactly how indices are handed out,
// so the rules are fixed:
//   1. a live node or edge keeps its index until it is removed; removal renumbers nothing;
//   2. adding takes the most recently vacated slot first, else appends a slot;
//   3. a new edge goes to the front of its source's outgoing and its target's incoming list;
//   4. removing an edge unlinks it from both lists and vacates its slot;
//   5. removing a node removes its outgoing edges, then its incoming edges (each time the
//      current head of the list), then vacates its slot.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"

namespace kq {

/// The "no index" value of every link field.
inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

/// Slot multigraph with node weights `N` and edge weights `E`.
template <typename N, typename E>
class StableGraph {
 public:
  /// Direction of an edge list: 0 = outgoing, 1 = incoming.
  enum Dir : int { kOut = 0, kIn = 1 };

  /// Number of live nodes / edges.
  std::uint32_t node_count() const { return live_nodes_; }
  std::uint32_t edge_count() const { return live_edges_; }
  /// Number of node / edge slots, live or vacant (one past the largest index ever used).
  std::uint32_t node_bound() const { return static_cast<std::uint32_t>(nodes_.size()); }
  std::uint32_t edge_bound() const { return static_cast<std::uint32_t>(edges_.size()); }

  /// Bytes of one node slot and one edge slot, to size a graph before building it.
  static constexpr std::uint64_t node_slot_bytes() { return sizeof(NodeSlot); }
  static constexpr std::uint64_t edge_slot_bytes() { return sizeof(EdgeSlot); }

  /// Makes room for `nodes` node slots and `edges` edge slots in all.
  void reserve(std::uint32_t nodes, std::uint32_t edges) {
    nodes_.reserve(nodes);
    edges_.reserve(edges);
  }

  bool contains_node(std::uint32_t n) const { return n < nodes_.size() && nodes_[n].weight.has_value(); }
  bool contains_edge(std::uint32_t e) const { return e < edges_.size() && edges_[e].weight.has_value(); }

  /// Weight of a node or edge, or nullptr when the index is out of range or vacant.
  const N* node_weight(std::uint32_t n) const { return contains_node(n) ? &*nodes_[n].weight : nullptr; }
  N* node_weight(std::uint32_t n) { return contains_node(n) ? &*nodes_[n].weight : nullptr; }
  const E* edge_weight(std::uint32_t e) const { return contains_edge(e) ? &*edges_[e].weight : nullptr; }

  /// Source and target of a live edge. Precondition: the edge is live.
  std::uint32_t edge_source(std::uint32_t e) const { return live_edge(e).ends[kOut]; }
  std::uint32_t edge_target(std::uint32_t e) const { return live_edge(e).ends[kIn]; }

  /// Head of a live node's edge list in direction `d` (kNoIndex when empty).
  std::uint32_t first_edge(std::uint32_t n, Dir d) const { return live_node(n).head[d]; }
  /// The edge after `e` in the list of direction `d` it belongs to (kNoIndex at the end).
  std::uint32_t next_edge(std::uint32_t e, Dir d) const { return live_edge(e).next[d]; }

  /// Edge indices of a node's list in direction `d`, newest first.
  std::vector<std::uint32_t> edges(std::uint32_t n, Dir d) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t e = first_edge(n, d); e != kNoIndex; e = edges_[e].next[d]) out.push_back(e);
    return out;
  }

  /// Adds a node and returns its index (rule 2).
  std::uint32_t add_node(N weight) {
    std::uint32_t n;
    if (free_node_ != kNoIndex) {
      n = free_node_;
      free_node_ = nodes_[n].head[kOut];
    } else {
      KQ_CHECK(nodes_.size() < kNoIndex, "Graph node capacity exceeded");
      n = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    NodeSlot& s = nodes_[n];
    s.weight.emplace(std::move(weight));
    s.head[kOut] = s.head[kIn] = kNoIndex;
    ++live_nodes_;
    return n;
  }

  /// Adds the edge a -> b and returns its index (rules 2 and 3). Precondition: both live.
  std::uint32_t add_edge(std::uint32_t a, std::uint32_t b, E weight) {
    KQ_CHECK(contains_node(a) && contains_node(b), "Edge endpoint {} or {} is not a node", a, b);
    std::uint32_t e;
    if (free_edge_ != kNoIndex) {
      e = free_edge_;
      free_edge_ = edges_[e].next[kOut];
    } else {
      KQ_CHECK(edges_.size() < kNoIndex, "Graph edge capacity exceeded");
      e = static_cast<std::uint32_t>(edges_.size());
      edges_.emplace_back();
    }
    EdgeSlot& s = edges_[e];
    s.weight.emplace(std::move(weight));
    s.ends[kOut] = a;
    s.ends[kIn] = b;
    s.next[kOut] = nodes_[a].head[kOut];
    s.next[kIn] = nodes_[b].head[kIn];
    nodes_[a].head[kOut] = e;
    nodes_[b].head[kIn] = e;
    ++live_edges_;
    return e;
  }

  /// Removes an edge (rule 4); none when the index is out of range or vacant.
  std::optional<E> remove_edge(std::uint32_t e) {
    if (!contains_edge(e)) return std::nullopt;
    EdgeSlot& s = edges_[e];
    unlink(e, kOut);
    unlink(e, kIn);
    std::optional<E> w = std::move(s.weight);
    s.weight.reset();
    s.ends[kOut] = s.ends[kIn] = kNoIndex;
    s.next[kIn] = kNoIndex;
    s.next[kOut] = free_edge_;
    free_edge_ = e;
    --live_edges_;
    return w;
  }

  /// Removes a node with all its edges (rule 5); none when out of range or vacant.
  std::optional<N> remove_node(std::uint32_t n) {
    if (!contains_node(n)) return std::nullopt;
    for (const Dir d : {kOut, kIn}) {
      while (nodes_[n].head[d] != kNoIndex) remove_edge(nodes_[n].head[d]);
    }
    NodeSlot& s = nodes_[n];
    std::optional<N> w = std::move(s.weight);
    s.weight.reset();
    s.head[kIn] = kNoIndex;
    s.head[kOut] = free_node_;
    free_node_ = n;
    --live_nodes_;
    return w;
  }

 private:
  struct NodeSlot {
    std::optional<N> weight;
    // Heads of the outgoing and incoming lists; a vacant slot keeps the next vacant node in head[kOut].
    std::uint32_t head[2] = {kNoIndex, kNoIndex};
  };
  struct EdgeSlot {
    std::optional<E> weight;
    std::uint32_t ends[2] = {kNoIndex, kNoIndex};  // source, target
    // Next edge in the source's outgoing / target's incoming list; a vacant slot keeps
    // the next vacant edge in next[kOut].
    std::uint32_t next[2] = {kNoIndex, kNoIndex};
  };

  const NodeSlot& live_node(std::uint32_t n) const {
    KQ_CHECK(contains_node(n), "Node index {} is out of range or vacant", n);
    return nodes_[n];
  }
  const EdgeSlot& live_edge(std::uint32_t e) const {
    KQ_CHECK(contains_edge(e), "Edge index {} is out of range or vacant", e);
    return edges_[e];
  }

  // Takes edge e out of the list of direction d of its endpoint.
  void unlink(std::uint32_t e, Dir d) {
    std::uint32_t* link = &nodes_[edges_[e].ends[d]].head[d];
    while (*link != e) link = &edges_[*link].next[d];
    *link = edges_[e].next[d];
  }

  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::uint32_t live_nodes_ = 0;
  std::uint32_t live_edges_ = 0;
  std::uint32_t free_node_ = kNoIndex;
  std::uint32_t free_edge_ = kNoIndex;
};

}  // namespace kq
