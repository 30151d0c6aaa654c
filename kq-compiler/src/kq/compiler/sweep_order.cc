#include "kq/compiler/sweep_order.h"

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

}  // namespace kq::compiler
