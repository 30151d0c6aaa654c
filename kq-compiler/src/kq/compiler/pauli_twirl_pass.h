#pragma once
// Puts a seeded random Pauli frame around every CNOT and CZ.
#include <cstdint>

#include "kq/compiler/pass.h"
#include "kq/ir/base/rng.h"

namespace kq::compiler {

/// For each unconditioned CNOT and CZ in topological order, draws a row of the gate's twirl
/// table (kCnotTwirlTable / kCzTwirlTable, `below(14)` on the pass's ChaCha12 generator) and
/// replaces the gate by P(b1) on its first qubit, P(b2) on its second, the gate, P(a1),
/// P(a2), identities left out; the frame with the gate equals the gate exactly. Conditioned
/// gates are left alone and draw nothing. The generator keeps its position between runs.
class PauliTwirlPass final : public Pass {
 public:
  explicit PauliTwirlPass(std::uint64_t seed) : rng_(seed) {}
  std::string_view name() const override { return "PauliTwirlPass"; }
  /// A frame adds at most four Paulis to a CNOT or CZ.
  std::uint64_t gates_out(const QuantumDAG& dag) const override;
  PassResult run(QuantumDAG& dag) const override;

 private:
  mutable ChaCha12Rng rng_;
};

}  // namespace kq::compiler
