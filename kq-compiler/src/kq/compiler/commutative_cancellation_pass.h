#pragma once
// Removes pairs of gates that undo each other across gates that commute with the first.
#include "kq/compiler/pass.h"

namespace kq::compiler {

/// Whether `a` then `b`, on the same qubit list, undo each other: an inverse pair of
/// inverse_pairs.h, or two Rx (or two Rz) with numeric angles and |fmod(α + β, 2π)| < 1e-10.
bool commutative_cancels(const DagNode& a, const DagNode& b);

/// Sweeps the topological order; each unmarked gate scans the later gates that share a
/// qubit with it, skipping marked ones, until one on the same qubit list cancels it (both
/// are marked) or one does not commute with it (operations_commute). Marked gates are
/// then removed, pair by pair in marking order, each with its neighbours bridged. Sweeps
/// repeat until one marks nothing. Conditioned gates never cancel and end a scan.
/// Scans walk the gate's own wires (gates on other qubits cost nothing), and a later sweep
/// rescans only the gates whose stop was marked, which is exactly where the full sweep
/// could find something new.
class CommutativeCancellationPass final : public Pass {
 public:
  std::string_view name() const override { return "CommutativeCancellationPass"; }
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
