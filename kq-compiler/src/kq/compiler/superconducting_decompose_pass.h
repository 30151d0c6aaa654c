#pragma once
// Rewrites one-qubit Cliffords, rotations, CZ and ECR into the superconducting vocabulary
// Rz, SX, X and CNOT.
#include <cstdint>
#include <span>

#include "kq/compiler/pass.h"
#include "kq/compiler/substitute_node.h"

namespace kq::compiler {

/// The replacement of `op` on `qubits` (equal up to a global phase): H, S, Sdg, T, Tdg, Y,
/// Z, SXdg, Rx and Ry with a numeric angle, R1 and P (as Rz with the same parameter), CZ and
/// ECR by their rules; any other kind, and a symbolic Rx or Ry, as a copy of itself.
/// Precondition: `qubits` holds as many qubits as the kind acts on.
ReplacementSequence superconducting_rule(const OpType& op, std::span<const std::uint64_t> qubits);

/// Every node not of kind X, SX, Id, Rz, CNOT, Measure, Barrier, Reset, Input or Output is
/// replaced by superconducting_rule (a copy re-creates the node under a new index), in
/// topological order, each through substitute_node (a condition is carried onto every new
/// node). A node with fewer qubits than its kind acts on is left as it stands.
class SuperconductingDecomposePass final : public Pass {
 public:
  std::string_view name() const override { return "SuperconductingDecomposePass"; }
  /// By the longest rule of each kind.
  std::uint64_t gates_out(const QuantumDAG& dag) const override;
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
