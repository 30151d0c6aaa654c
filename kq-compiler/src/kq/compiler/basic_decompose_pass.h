#pragma once
// Rewrites every SWAP as three CNOTs and refuses any Toffoli (CCX).
#include "kq/compiler/pass.h"

namespace kq::compiler {

/// SWAP(a, b) becomes CNOT(a, b), CNOT(b, a), CNOT(a, b) between the SWAP's neighbours, in
/// topological order of the SWAPs; a conditioned SWAP gives three CNOTs with its condition.
/// The first CCX met in that order ends the pass with UnsupportedGate("CCX/Toffoli"),
/// leaving the SWAPs before it rewritten. CSWAP and everything else stay.
class BasicDecomposePass final : public Pass {
 public:
  std::string_view name() const override { return "BasicDecomposePass"; }
  std::uint64_t gates_out(const QuantumDAG& dag) const override;
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
