#pragma once
// Resynthesises runs of gates confined to one qubit pair by the two-qubit KAK decomposition.
#include "kq/compiler/pass.h"

namespace kq::compiler {

/// Walks the topological order. A block starts at an unconditioned two-qubit gate on (a, b)
/// and takes every following gate on (a, b), (b, a), a or b until a gate on another qubit
/// or pair, a measurement, reset, barrier, Custom operation or conditioned gate ends it (no
/// reordering). A block with two or more two-qubit gates is replaced by kak_synthesize of
/// its unitary when that reproduces it and is shorter (fewer two-qubit gates, ties broken by
/// fewer gates); otherwise its gates stay. The circuit is rebuilt from the resulting list:
/// kept nodes with their conditions, classical bits and templates, new gates as added; the
/// counts, metadata and parameter names carry over. Stops on an unbound parameter inside a
/// block (the gate matrix's stop).
class KakSynthesis final : public Pass {
 public:
  std::string_view name() const override { return "KakSynthesis"; }
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
