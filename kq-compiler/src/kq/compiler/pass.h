#pragma once
// The interface every compiler pass implements. A pass object lives for one compile call
// and rewrites the circuit in place; passes with changing state (the twirl's generator)
// keep it in a mutable member.
#include <cstdint>
#include <expected>
#include <string_view>

#include "kq/compiler/compile_error.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// Operation nodes of `dag` (every node but the Input and Output ones), without a walk.
inline std::uint64_t operation_nodes(const QuantumDAG& dag) {
  const std::uint64_t nodes = dag.graph().node_count();
  const std::uint64_t ends = 2 * dag.n_qubits();
  return nodes > ends ? nodes - ends : 0;
}

/// Success of a pass, or the error that ends the compile.
using PassResult = std::expected<void, CompileError>;

/// How often a pass's node loop polls the host's interrupt check (interrupt.h); a pass that
/// stops leaves its circuit half rewritten, which the pipeline's copy makes harmless.
inline constexpr std::uint64_t kPassPollStride = 256;

/// The result of a pass the host asked to stop.
inline std::unexpected<CompileError> pass_interrupted() { return std::unexpected(CompileError::interrupted()); }

class Pass {
 public:
  virtual ~Pass() = default;
  /// The pass's name text ("GateCancellationPass", ...).
  virtual std::string_view name() const = 0;
  /// Rewrites `dag` in place.
  virtual PassResult run(QuantumDAG& dag) const = 0;
  /// Gates the pass leaves at most when run on `dag`, so that the pipeline can refuse a
  /// circuit that would outgrow memory before the pass runs. A pass that adds no gate
  /// keeps the default.
  virtual std::uint64_t gates_out(const QuantumDAG& dag) const { return operation_nodes(dag); }
};

}  // namespace kq::compiler
