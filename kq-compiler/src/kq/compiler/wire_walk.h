#pragma once
// Steps along one wire of a circuit graph, as the passes take them: the first wire of the
// right kind and index in the graph's stored order (newest first).
#include <cstdint>
#include <optional>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// The node at the other end of node `n`'s first incoming (`dir` = kIn) or outgoing
/// (`dir` = kOut) wire equal to `wire`, or none. Precondition: `n` is live.
inline std::optional<std::uint32_t> wire_neighbour(const QuantumDAG& dag, std::uint32_t n, Wire wire,
                                                   QuantumDAG::Graph::Dir dir) {
  const QuantumDAG::Graph& g = dag.graph();
  for (std::uint32_t e = g.first_edge(n, dir); e != kNoIndex; e = g.next_edge(e, dir)) {
    if (*g.edge_weight(e) == wire) return dir == QuantumDAG::Graph::kIn ? g.edge_source(e) : g.edge_target(e);
  }
  return std::nullopt;
}

/// Previous / next node on qubit `q` through node `n`, or none.
inline std::optional<std::uint32_t> qubit_source(const QuantumDAG& dag, std::uint32_t n, std::uint64_t q) {
  return wire_neighbour(dag, n, Wire::qubit(q), QuantumDAG::Graph::kIn);
}
inline std::optional<std::uint32_t> qubit_target(const QuantumDAG& dag, std::uint32_t n, std::uint64_t q) {
  return wire_neighbour(dag, n, Wire::qubit(q), QuantumDAG::Graph::kOut);
}

}  // namespace kq::compiler
