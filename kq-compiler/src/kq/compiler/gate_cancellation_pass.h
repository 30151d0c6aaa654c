#pragma once
// Removes pairs of directly adjacent gates that undo each other (inverse_pairs.h).
#include "kq/compiler/pass.h"

namespace kq::compiler {

/// Sweeps the topological order; a gate cancels with the gate right after it on its wires
/// when that gate has the same qubit list (in order) and the inverse kind, and multi-qubit
/// gates must touch on every qubit. The pair's neighbours are bridged, then the first gate
/// and the second are removed. Sweeps repeat until one cancels nothing. Conditioned gates
/// never cancel. Only nodes whose next gate changed are looked at again, so the pass leaves
/// exactly the graph (indices and wire order) the full repeated sweep leaves.
class GateCancellationPass final : public Pass {
 public:
  std::string_view name() const override { return "GateCancellationPass"; }
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
