#pragma once
// The circuit flattened for routing: one record per operation in topological order, with
// the positions it waits for and the positions waiting for it. The routing passes work off
// this list instead of the graph; the reversed list routes the circuit from its end.
#include <cstdint>
#include <vector>

#include "kq/ir/circuit/dag_node.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::router {

struct RouterGate {
  /// The circuit's node: operation, logical qubits, classical bits and condition. The list
  /// borrows it, so the circuit must outlive the list (one routing call).
  const DagNode* node = nullptr;
  /// node->op.num_qubits(), kept at hand for the routing loop.
  std::uint64_t arity = 0;
  /// Positions feeding this gate, one entry per incoming wire (two CNOTs on one pair: the
  /// second lists the first twice).
  std::vector<std::uint64_t> predecessors;
  /// Positions fed by this gate, one entry per wire, ascending in a list built from a circuit.
  std::vector<std::uint64_t> successors;

  const std::vector<std::uint64_t>& qubits() const { return node->qubits; }
};

using RouterGateList = std::vector<RouterGate>;

/// Position p holds the p-th operation of dag.topological_order(); predecessors follow
/// QuantumDAG::predecessor_ops. A MeasureAll reads every qubit although it lists none, so it
/// is ordered as if it had a wire on each qubit of the circuit: after the last operation on
/// each, and before the next one. Stops with "DAG must be acyclic" on a cycle.
RouterGateList build_router_gate_list(const QuantumDAG& dag);

/// The same operations back to front, every dependency reversed (position x becomes
/// c - 1 - x, the order within each list kept). Operations are not inverted.
RouterGateList reverse_gate_list(const RouterGateList& gates);

}  // namespace kq::router
