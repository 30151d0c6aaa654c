/*
 * Double-precision entry points for one gate: both forward to apply_gate_with<DoublePrecision>,
 * which classifies and then applies, and apply_op_statevector only unpacks the node's qubit list
 * and operation kind.
 */
#include "kq/ir/sv/gate_step.h"

#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/double_precision.h"

namespace kq::sv {

void apply_gate(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits, OpKind kind,
                const Matrix& matrix, bool parallel) {
  apply_gate_with<DoublePrecision>(amps, len, qubits, kind, matrix, parallel);
}

void apply_op_statevector(std::complex<double>* amps, std::uint64_t len, const DagNode& node, const Matrix& matrix,
                          bool parallel) {
  // The span borrows the node's qubit storage, so the node must outlive the call.
  apply_gate(amps, len, std::span<const std::uint64_t>(node.qubits.data(), node.qubits.size()), node.op.kind(),
             matrix, parallel);
}

}  // namespace kq::sv
