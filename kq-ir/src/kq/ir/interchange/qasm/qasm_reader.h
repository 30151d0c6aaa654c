#pragma once
// OpenQASM 2 text into a circuit.
#include <expected>
#include <string>
#include <string_view>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {

/// Reads an OpenQASM 2.0 program (every qelib1.inc gate built in; include lines are not
/// read). Registers get flat offsets in declaration order; with n qubits and m classical
/// bits declared in total, qubit offset k becomes qubit n - 1 - k and the circuit has
/// M = max(n, m) classical bits, offset k becoming bit M - 1 - k. Returns the circuit, or a
/// Value error "Could not parse QASM: line {L}: {what}" for a statement that cannot be represented,
/// or "Could not parse QASM: no qubit declaration found", or the Interrupted error when the
/// host asks the import to stop. Stops the call with the circuit model's message when one
/// operation names a qubit twice.
std::expected<QuantumDAG, Error> from_qasm2(std::string_view text);

}  // namespace kq
