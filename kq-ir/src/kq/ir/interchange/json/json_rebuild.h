#pragma once
// Records into a circuit one at a time: the step SerializedCircuit::to_dag repeats over
// its records and the one-pass reader takes as each record is read.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {

class CircuitBuilder {
 public:
  /// An empty circuit with these counts. Precondition: both within kMaxInterchangeCount.
  CircuitBuilder(std::uint64_t n_qubits, std::uint64_t n_cbits) : dag_(n_qubits, n_cbits) {}

  /// Sizes the circuit's tables for `n_nodes` more operations on `n_wires` wires in all.
  void reserve(std::uint64_t n_nodes, std::uint64_t n_wires) { dag_.reserve_ops(n_nodes, n_wires); }
  /// Operation nodes and wires added so far.
  std::uint64_t nodes_added() const { return dag_.graph().node_bound() - 2 * dag_.n_qubits(); }
  std::uint64_t wires_added() const { return dag_.graph().edge_bound() - dag_.n_qubits(); }

  /// Appends record `index` (its position in "instructions", for messages). A refusal is
  /// returned (a value error naming the record); a qubit out of range or named twice stops
  /// the call as QuantumDAG::add_op does.
  std::optional<Error> add(const SerializedOp& rec, std::size_t index);

  /// The circuit, carrying `metadata`.
  QuantumDAG finish(const SerializedMetadata& metadata) &&;

 private:
  QuantumDAG dag_;
};

}  // namespace kq::json
