#pragma once
// The interface every compiler pass implements. A pass object lives for one compile call
// and rewrites the circuit in place; passes with changing state (the twirl's generator)
// keep it in a mutable member.
#include <cstdint>
#include <expected>
#include <string_view>

#include "kq/compiler/compile_error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// Success of a pass, or the error that ends the compile.
using PassResult = std::expected<void, CompileError>;

class Pass {
 public:
  virtual ~Pass() = default;
  /// The pass's name text ("GateCancellationPass", ...).
  virtual std::string_view name() const = 0;
  /// Rewrites `dag` in place.
  virtual PassResult run(QuantumDAG& dag) const = 0;
  /// At most this many gates come out of the pass for each gate that goes in, so that the
  /// pipeline can refuse a circuit that would outgrow memory before the pass runs.
  virtual std::uint64_t max_growth() const { return 1; }
};

}  // namespace kq::compiler
