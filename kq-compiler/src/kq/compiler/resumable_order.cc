/*
 * Runs Kahn's algorithm one step per call: indegree_ counts each node's wires from untaken nodes,
 * ready_ holds the untaken nodes at zero in a std::set so next takes the smallest index, and
 * taken_ with place_ records the order so far. untake_last undoes one step exactly, rewind_before
 * repeats it, and the edit hooks adjust the counts before the caller changes the graph, with
 * settle re-adding ready nodes afterwards. A max segment tree over places lets first_taken_above
 * find later nodes above a bound without scanning taken_.
 */
#include "kq/compiler/resumable_order.h"

#include <algorithm>

#include "kq/ir/base/failure.h"

namespace kq::compiler {

using Graph = QuantumDAG::Graph;

ResumableOrder::ResumableOrder(const QuantumDAG& dag) : dag_(dag) {
  const Graph& g = dag.graph();
  grow(g.node_bound());
  while (width_ <= g.node_bound()) width_ *= 2;
  largest_.assign(2 * width_, 0);
  for (std::uint32_t n = 0; n < g.node_bound(); ++n) {
    if (!g.contains_node(n)) continue;
    for (std::uint32_t e = g.first_edge(n, Graph::kIn); e != kNoIndex; e = g.next_edge(e, Graph::kIn)) ++indegree_[n];
    if (indegree_[n] == 0) ready_.insert(n);
  }
}

void ResumableOrder::grow(std::uint32_t bound) {
  if (indegree_.size() < bound) {
    indegree_.resize(bound, 0);
    place_.resize(bound, kNoPlace);
  }
}

std::optional<std::uint32_t> ResumableOrder::next() {
  if (ready_.empty()) return std::nullopt;
  const std::uint32_t u = *ready_.begin();
  ready_.erase(ready_.begin());
  place_[u] = static_cast<std::uint32_t>(taken_.size());
  taken_.push_back(u);
  // The new place is past the last leaf, so width_ doubles until it fits and every leaf is
  // refilled, because a leaf's array position depends on width_.
  if (taken_.size() > width_) {
    while (width_ < taken_.size()) width_ *= 2;
    largest_.assign(2 * width_, 0);
    for (std::uint32_t i = 0; i < taken_.size(); ++i) set_leaf(i, taken_[i]);
  } else {
    set_leaf(place_[u], u);
  }
  const Graph& g = dag_.graph();
  for (std::uint32_t e = g.first_edge(u, Graph::kOut); e != kNoIndex; e = g.next_edge(e, Graph::kOut)) {
    const std::uint32_t v = g.edge_target(e);
    if (--indegree_[v] == 0) ready_.insert(v);
  }
  return u;
}

void ResumableOrder::untake_last() {
  // Successors of the last node taken were taken after it, so they are untaken by now.
  const Graph& g = dag_.graph();
  const std::uint32_t u = taken_.back();
  set_leaf(place_[u], 0);
  taken_.pop_back();
  place_[u] = kNoPlace;
  for (std::uint32_t e = g.first_edge(u, Graph::kOut); e != kNoIndex; e = g.next_edge(e, Graph::kOut)) {
    const std::uint32_t v = g.edge_target(e);
    // A count that was 0 means the successor sat in ready_; u counts against it again.
    if (indegree_[v]++ == 0) ready_.erase(v);
  }
  ready_.insert(u);
}

void ResumableOrder::rewind_before(std::uint32_t n) {
  KQ_CHECK(taken(n), "Node {} is not in the order yet", n);
  while (taken(n)) untake_last();
}

void ResumableOrder::set_leaf(std::uint32_t at, std::uint32_t value) {
  std::size_t i = width_ + at;
  largest_[i] = value;
  for (i /= 2; i >= 1; i /= 2) largest_[i] = std::max(largest_[2 * i], largest_[2 * i + 1]);
}

std::uint32_t ResumableOrder::first_above(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                                          std::uint32_t bound) const {
  // Empty places hold 0, which is never above bound, so only taken nodes with an index above 0 can
  // be found.
  if (hi <= from || largest_[node] <= bound) return kNoPlace;
  if (hi - lo == 1) return static_cast<std::uint32_t>(lo);
  const std::size_t mid = (lo + hi) / 2;
  const std::uint32_t left = first_above(2 * node, lo, mid, from, bound);
  return left != kNoPlace ? left : first_above(2 * node + 1, mid, hi, from, bound);
}

std::optional<std::uint32_t> ResumableOrder::first_taken_above(std::uint32_t n, std::uint32_t bound) const {
  KQ_CHECK(taken(n), "Node {} is not in the order yet", n);
  const std::uint32_t at = first_above(1, 0, width_, place_[n] + 1, bound);
  if (at == kNoPlace) return std::nullopt;
  return taken_[at];
}

void ResumableOrder::node_added(std::uint32_t n) {
  grow(n + 1);
  indegree_[n] = 0;
  place_[n] = kNoPlace;
}

void ResumableOrder::wire_added(std::uint32_t source, std::uint32_t target) {
  // A wire from a taken node has already been passed in the order and adds no count.
  if (!taken(source) && indegree_[target]++ == 0) ready_.erase(target);
}

void ResumableOrder::node_removing(std::uint32_t n) {
  KQ_CHECK(!taken(n), "Node {} was already taken", n);
  // Targets that reach zero are not made ready here; the caller's settle does that once the batch
  // is done.
  ready_.erase(n);
  const Graph& g = dag_.graph();
  for (std::uint32_t e = g.first_edge(n, Graph::kOut); e != kNoIndex; e = g.next_edge(e, Graph::kOut)) {
    --indegree_[g.edge_target(e)];
  }
}

void ResumableOrder::settle(std::uint32_t n) {
  if (dag_.node(n) != nullptr && !taken(n) && indegree_[n] == 0) ready_.insert(n);
}

}  // namespace kq::compiler
