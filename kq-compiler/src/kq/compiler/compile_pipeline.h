#pragma once
// The compile pipeline: a fixed list of passes, routing onto the device's links with a
// second list, an optional Pauli twirl, and a check that only native gates are left.
//
//   pre-routing:  GateCancellationPass, BasicDecomposePass, [SuperconductingDecomposePass
//                 when "SX" and "CX" or "CNOT" are native], [BasisTranslationPass],
//                 RotationMergingPass, GateFusion, [BasisTranslationPass when there are no
//                 links]
//   with links:   route (Router::route on CouplingMap::from_edges(n_qubits, links)), then
//                 GateCancellationPass, CommutativeCancellationPass, KakSynthesis,
//                 RotationMergingPass, GateFusion, [BasisTranslationPass],
//                 GateCancellationPass
//   level >= 2:   PauliTwirlPass seeded by one draw of thread_rng, [BasisTranslationPass]
//
// Bracketed translation passes run only with a non-empty native set, and then a final
// check refuses gates the set does not admit (UnsupportedGate naming them in order of
// first appearance, ", " between). Every pass is announced by an Info record "Running
// pass: {name}" under the target "kq_compiler". The lists depend only on the target,
// never on the circuit.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kq/compiler/compiler.h"

namespace kq::compiler {

/// Where the winning routing started and ended: logical qubit l began on physical
/// initial_layout[l] and ended on final_layout[l].
struct RoutingLayouts {
  std::vector<std::uint64_t> initial_layout;
  std::vector<std::uint64_t> final_layout;
  std::uint64_t swaps = 0;
};

struct CompileResult {
  QuantumDAG dag;
  /// Present when the target has links (routing ran).
  std::optional<RoutingLayouts> routing;
};

/// Compiler::compile with the routing's layouts. Works on a copy of `dag`; stops
/// (Interrupted) when the host asks, between passes and inside the long ones.
std::expected<CompileResult, CompileError> compile_with_routing(const Compiler& target, const QuantumDAG& dag);

}  // namespace kq::compiler
