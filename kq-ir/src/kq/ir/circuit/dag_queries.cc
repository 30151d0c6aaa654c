// Read-only questions of a QuantumDAG: order, depth, layers, counts, predecessors.
#include <algorithm>
#include <functional>
#include <queue>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {

namespace {
// Input and Output nodes are the wire ends, and every query below skips them, so results count
// only operations.
bool is_wire_end(const DagNode& n) { return n.op.kind() == OpKind::Input || n.op.kind() == OpKind::Output; }
}  // namespace

// Kahn's algorithm with a min-heap, so among ready nodes the smallest index is always taken first
// and the order is deterministic; wire ends are processed so their edges release successors, but
// they are left out of the result.
std::vector<std::uint32_t> QuantumDAG::topological_order() const {
  const std::uint32_t bound = graph_.node_bound();
  std::vector<std::uint32_t> indegree(bound, 0);
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  // Scans up to node_bound, skipping vacated slots; each incoming edge counts separately, so a
  // source joined by two wires adds 2 to the indegree.
  for (std::uint32_t n = 0; n < bound; ++n) {
    if (!graph_.contains_node(n)) continue;
    for (std::uint32_t e = graph_.first_edge(n, Graph::kIn); e != kNoIndex; e = graph_.next_edge(e, Graph::kIn)) {
      ++indegree[n];
    }
    if (indegree[n] == 0) ready.push(n);
  }
  std::vector<std::uint32_t> order;
  std::uint32_t processed = 0;
  while (!ready.empty()) {
    const std::uint32_t u = ready.top();
    ready.pop();
    ++processed;
    if (!is_wire_end(*graph_.node_weight(u))) order.push_back(u);
    for (std::uint32_t e = graph_.first_edge(u, Graph::kOut); e != kNoIndex; e = graph_.next_edge(e, Graph::kOut)) {
      const std::uint32_t v = graph_.edge_target(e);
      // A node becomes ready only when its last incoming edge is released, including parallel
      // edges from the same source.
      if (--indegree[v] == 0) ready.push(v);
    }
  }
  // On a cycle its nodes never reach indegree zero, so fewer than node_count are processed and the
  // check stops with this message.
  KQ_CHECK(processed == graph_.node_count(), "DAG must be acyclic");
  return order;
}

std::vector<const DagNode*> QuantumDAG::topological_ops() const {
  const std::vector<std::uint32_t> order = topological_order();
  return collect_node_refs(*this, order);
}

// Counts every non-boundary node, barriers and measurements included, at the cost of a full
// topological sort.
std::uint64_t QuantumDAG::gate_count() const { return topological_order().size(); }

// Level of every operation node in `order` (indexed by node; 0 elsewhere).
std::vector<std::uint64_t> QuantumDAG::levels(const std::vector<std::uint32_t>& order) const {
  // Relies on `order` being topological, so each source's level is final before it is read;
  // wire-end sources count as 0. Example: H(0)=1, H(1)=1, then a CNOT on both gives max(1,1)+1=2.
  std::vector<std::uint64_t> level(graph_.node_bound(), 0);
  for (const std::uint32_t n : order) {
    std::uint64_t best = 0;
    for (std::uint32_t e = graph_.first_edge(n, Graph::kIn); e != kNoIndex; e = graph_.next_edge(e, Graph::kIn)) {
      const std::uint32_t src = graph_.edge_source(e);
      if (is_wire_end(live(src))) continue;
      best = std::max(best, level[src]);
    }
    level[n] = best + 1;
  }
  return level;
}

std::uint64_t QuantumDAG::depth() const {
  const std::vector<std::uint32_t> order = topological_order();
  const std::vector<std::uint64_t> level = levels(order);
  std::uint64_t d = 0;
  // The largest level; 0 when the circuit has no operations.
  for (const std::uint32_t n : order) d = std::max(d, level[n]);
  return d;
}

std::vector<std::vector<std::uint32_t>> QuantumDAG::layers() const {
  const std::vector<std::uint32_t> order = topological_order();
  if (order.empty()) return {};
  const std::vector<std::uint64_t> level = levels(order);
  std::uint64_t d = 0;
  for (const std::uint32_t n : order) d = std::max(d, level[n]);
  // A node at level l>1 has a source at level l-1, so levels run 1..d without gaps, no layer is
  // empty and level-1 always indexes within `out`.
  std::vector<std::vector<std::uint32_t>> out(d);
  // Within a layer, nodes keep their topological order.
  for (const std::uint32_t n : order) out[level[n] - 1].push_back(n);
  return out;
}

// Exact, case-sensitive comparison against the op's name text; wire ends never match because the
// order omits them.
std::uint64_t QuantumDAG::count_ops(std::string_view name) const {
  std::uint64_t count = 0;
  for (const std::uint32_t n : topological_order()) {
    if (live(n).op.name() == name) ++count;
  }
  return count;
}

std::vector<std::uint32_t> QuantumDAG::predecessor_ops(std::uint32_t n) const {
  std::vector<std::uint32_t> out;
  if (!graph_.contains_node(n)) return out;
  // One entry per incoming edge, so a source joined by two wires is listed twice; an absent node
  // gives an empty list.
  for (std::uint32_t e = graph_.first_edge(n, Graph::kIn); e != kNoIndex; e = graph_.next_edge(e, Graph::kIn)) {
    const std::uint32_t src = graph_.edge_source(e);
    if (!is_wire_end(live(src))) out.push_back(src);
  }
  return out;
}

bool QuantumDAG::is_boundary(std::uint32_t n) const { return is_wire_end(live(n)); }

}  // namespace kq
