#pragma once
// Whole-state runs (statevector, single precision, density matrix, unitary) execute every
// gate unconditionally and cannot collapse a state. Each of them calls this check first, so
// a circuit that needs per-shot treatment is refused instead of being simulated wrongly.
#include <expected>

#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
struct DagNode;
}

namespace kq {

/// Refuses (Value) an operation of a kind no engine can apply: a `Custom` operation
/// (it has no matrix). Every engine, the dynamic one included, refuses through this check
/// before any work, with the same text.
std::expected<void, Error> check_op_kind(const DagNode& node);

/// `check_op_kind` for every operation of the circuit, in topological order.
std::expected<void, Error> check_circuit_op_kinds(const QuantumDAG& circuit);

/// Refuses (Value) a circuit holding a classically conditioned operation, a Reset
/// that follows a gate on its qubit, a gate that follows a measurement of one of its qubits,
/// or a `Custom` operation (it has no matrix). Terminal measurements, Barriers and Resets
/// at the very start of a qubit are fine: they change nothing in a whole-state run.
std::expected<void, Error> check_whole_state_circuit(const QuantumDAG& circuit);

}  // namespace kq
