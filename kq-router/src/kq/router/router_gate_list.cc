/*
 * Flattens a QuantumDAG into gate records indexed by topological position. Each record holds the
 * node pointer, its qubit count, and the positions it waits for and feeds. The builder first fixes
 * every position, then adds wires from predecessor_ops plus extra MeasureAll ordering links, so
 * each link runs from a lower position to a higher one. reverse_gate_list mirrors such a list so
 * routing can start from the circuit's end.
 */
#include "kq/router/router_gate_list.h"

#include <algorithm>
#include <optional>

namespace kq::router {

RouterGateList build_router_gate_list(const QuantumDAG& dag) {
  const std::vector<std::uint32_t> order = dag.topological_order();
  RouterGateList gates(order.size());
  // Node index -> position. Indices are dense graph slots, so a vector serves as the map.
  std::vector<std::uint64_t> position(dag.graph().node_bound(), UINT64_MAX);
  for (std::uint64_t p = 0; p < order.size(); ++p) {
    gates[p].node = dag.node(order[p]);
    gates[p].arity = gates[p].node->op.num_qubits();
    position[order[p]] = p;
  }
  const auto link = [&](std::uint64_t from, std::uint64_t to) {
    gates[to].predecessors.push_back(from);
    gates[from].successors.push_back(to);
  };
  // For the MeasureAll ordering: the latest position on each qubit, and whether that is a
  // MeasureAll the next operation on the qubit has no wire from.
  std::vector<std::optional<std::uint64_t>> last(dag.n_qubits());
  std::vector<bool> last_is_measure_all(dag.n_qubits(), false);
  // One pass in position order means last[q] only ever holds a position earlier than p.
  for (std::uint64_t p = 0; p < order.size(); ++p) {
    const DagNode& node = *gates[p].node;
    if (node.op.kind() == OpKind::MeasureAll) {
      for (std::uint64_t q = 0; q < last.size(); ++q) {
        // Qubits the MeasureAll lists itself are left to its predecessor_ops wires, so no extra
        // link is added for them.
        const bool wired = std::find(node.qubits.begin(), node.qubits.end(), q) != node.qubits.end();
        if (last[q] && !wired) link(*last[q], p);
        last[q] = p;
        last_is_measure_all[q] = true;
      }
    }
    for (const std::uint32_t m : dag.predecessor_ops(order[p])) {
      if (position[m] != UINT64_MAX) link(position[m], p);
    }
    // The MeasureAll has already claimed every qubit above; going on would clear the flags it just
    // set.
    if (node.op.kind() == OpKind::MeasureAll) continue;
    for (const std::uint64_t q : node.qubits) {
      if (q >= last.size()) continue;
      // In the test's X(0), CNOT(1,2), MeasureAll, H(2), H at 3 gets link 2 to 3 here beside its
      // wire from 1. Clearing the flag limits this to the first operation after the MeasureAll.
      if (last_is_measure_all[q]) link(*last[q], p);
      last[q] = p;
      last_is_measure_all[q] = false;
    }
  }
  return gates;
}

RouterGateList reverse_gate_list(const RouterGateList& gates) {
  const std::uint64_t c = gates.size();
  RouterGateList out(c);
  for (std::uint64_t i = 0; i < c; ++i) {
    const RouterGate& old = gates[c - 1 - i];
    RouterGate& g = out[i];
    g.node = old.node;
    g.arity = old.arity;
    g.predecessors.reserve(old.successors.size());
    // Old successors become predecessors under x to c - 1 - x; with c = 2, H to CNOT becomes CNOT
    // at 0 feeding H at 1.
    for (const std::uint64_t x : old.successors) g.predecessors.push_back(c - 1 - x);
    g.successors.reserve(old.predecessors.size());
    for (const std::uint64_t x : old.predecessors) g.successors.push_back(c - 1 - x);
  }
  return out;
}

}  // namespace kq::router
