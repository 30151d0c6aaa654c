#include "kq/compiler/sweep_order.h"

#include <algorithm>

namespace kq::compiler {

bool indices_follow_wires(const QuantumDAG& dag) {
  // Input nodes come first (the smallest indices, ready at once) and Output nodes lead
  // nowhere, so only wires between operations decide the order.
  const QuantumDAG::Graph& g = dag.graph();
  for (std::uint32_t e = 0; e < g.edge_bound(); ++e) {
    if (!g.contains_edge(e)) continue;
    const std::uint32_t s = g.edge_source(e), t = g.edge_target(e);
    if (s >= t && !dag.is_boundary(s) && !dag.is_boundary(t)) return false;
  }
  return true;
}

std::vector<std::uint32_t> in_sweep_order(const QuantumDAG& dag, std::vector<std::uint32_t> nodes, bool ascending) {
  if (ascending) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
  }
  std::vector<bool> wanted(dag.graph().node_bound(), false);
  for (const std::uint32_t n : nodes) wanted[n] = true;
  std::vector<std::uint32_t> out;
  out.reserve(nodes.size());
  for (const std::uint32_t n : dag.topological_order()) {
    if (wanted[n]) out.push_back(n);
  }
  return out;
}

}  // namespace kq::compiler
