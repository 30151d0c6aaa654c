#include "kq/compiler/resumable_order.h"

#include "kq/ir/base/failure.h"

namespace kq::compiler {

using Graph = QuantumDAG::Graph;

ResumableOrder::ResumableOrder(const QuantumDAG& dag) : dag_(dag) {
  const Graph& g = dag.graph();
  grow(g.node_bound());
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
  const Graph& g = dag_.graph();
  for (std::uint32_t e = g.first_edge(u, Graph::kOut); e != kNoIndex; e = g.next_edge(e, Graph::kOut)) {
    const std::uint32_t v = g.edge_target(e);
    if (--indegree_[v] == 0) ready_.insert(v);
  }
  return u;
}

void ResumableOrder::rewind_to(std::uint32_t n) {
  KQ_CHECK(taken(n), "Node {} is not in the order yet", n);
  const Graph& g = dag_.graph();
  while (taken_.back() != n) {
    // Successors of the last node taken were taken after it, so they are untaken by now.
    const std::uint32_t u = taken_.back();
    taken_.pop_back();
    place_[u] = kNoPlace;
    for (std::uint32_t e = g.first_edge(u, Graph::kOut); e != kNoIndex; e = g.next_edge(e, Graph::kOut)) {
      const std::uint32_t v = g.edge_target(e);
      if (indegree_[v]++ == 0) ready_.erase(v);
    }
    ready_.insert(u);
  }
}

void ResumableOrder::node_added(std::uint32_t n) {
  grow(n + 1);
  indegree_[n] = 0;
  place_[n] = kNoPlace;
}

void ResumableOrder::wire_added(std::uint32_t source, std::uint32_t target) {
  if (!taken(source) && indegree_[target]++ == 0) ready_.erase(target);
}

void ResumableOrder::node_removing(std::uint32_t n) {
  KQ_CHECK(!taken(n), "Node {} was already taken", n);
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
