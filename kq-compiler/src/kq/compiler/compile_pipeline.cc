/*
 * Compiles a circuit through lists of passes. A pre-routing list cancels, decomposes, optionally
 * translates to the native set, merges rotations and fuses. When connectivity is given, the
 * circuit is then routed onto the coupling map and cleaned up by a post-routing list, and level 2
 * or above adds Pauli twirling. Before each pass, run_list checks for an interrupt, and
 * check_growth refuses as TooLarge any circuit whose current and predicted output could not fit in
 * memory. The input is cloned, and a translating target ends by rejecting any gate that is not
 * native.
 */
#include "kq/compiler/compile_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kq/compiler/basic_decompose_pass.h"
#include "kq/compiler/basis_translation_pass.h"
#include "kq/compiler/commutative_cancellation_pass.h"
#include "kq/compiler/gate_cancellation_pass.h"
#include "kq/compiler/gate_fusion.h"
#include "kq/compiler/kak_synthesis.h"
#include "kq/compiler/pauli_twirl_pass.h"
#include "kq/compiler/rotation_merging_pass.h"
#include "kq/compiler/superconducting_decompose_pass.h"
#include "kq/ir/base/building_note.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/log.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/rng.h"
#include "kq/router/router.h"

namespace kq::compiler {

namespace {

using PassList = std::vector<std::unique_ptr<Pass>>;

// Bytes one gate of a circuit takes, its node, wires, parameters and the slots passes leave
// vacant: compiled circuits of 10^5 to 10^6 CX, Rz, SX and X gates held 410 to 700.
constexpr std::uint64_t kBytesPerGate = 512;

// Refuses, before `p` runs, a circuit whose output could not fit beside it: the compile's
// size is estimated pass by pass as it grows, so that an oversized result is a refusal
// naming its size rather than an exhausted process.
PassResult check_growth(const Pass& p, const QuantumDAG& dag, BuildingNote& note) {
  const std::uint64_t gates = operation_nodes(dag);
  note.update("a compiled circuit of {} gates in {}", gates, p.name());
  const std::uint64_t out = p.gates_out(dag);
  std::uint64_t both = 0, bytes = 0;
  // Adds the current and predicted gate counts and prices them at kBytesPerGate; for example, 1000
  // + 3000 gates give 2,048,000 bytes. An overflow in either step saturates to UINT64_MAX, so the
  // check refuses instead of seeing a small wrapped number.
  if (__builtin_add_overflow(gates, out, &both) || __builtin_mul_overflow(both, kBytesPerGate, &bytes)) {
    bytes = UINT64_MAX;
  }
  auto fits =
      check_allocation(bytes, fmt::format("{} on a circuit of {} gates (up to {} gates out)", p.name(), gates, out));
  if (!fits) return std::unexpected(CompileError::too_large(std::move(fits.error().message)));
  return {};
}

PassResult run_list(const PassList& passes, QuantumDAG& dag, BuildingNote& note) {
  for (const std::unique_ptr<Pass>& p : passes) {
    // Interrupts are checked here only between passes; this check does not reach into a pass that
    // is running.
    if (interrupt_pending()) return std::unexpected(CompileError::interrupted());
    if (PassResult r = check_growth(*p, dag, note); !r) return r;
    log::writef(log::Level::Info, "kq_compiler", "Running pass: {}", p->name());
    if (PassResult r = p->run(dag); !r) return r;
  }
  return {};
}

// A fold expression pushes each pointer in argument order, because an initializer list holds const
// elements that a unique_ptr cannot be moved out of.
template <class... P>
PassList list_of(std::unique_ptr<P>... passes) {
  PassList out;
  (out.push_back(std::move(passes)), ...);
  return out;
}

// The names of the gates `native` does not admit, in order of first appearance.
std::optional<std::string> leftover_gates(const QuantumDAG& dag, const NativeGateSet& native) {
  std::vector<std::string> names;
  for (const DagNode* n : dag.topological_ops()) {
    if (native.admits(n->op)) continue;
    std::string name = n->op.name();
    // The linear search drops repeats but keeps the order of first appearance, and the names are
    // then joined with ", ", as in "CCX, SWAP".
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  std::string text = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) text += ", " + names[i];
  return text;
}

}  // namespace

std::expected<CompileResult, CompileError> compile_with_routing(const Compiler& target, const QuantumDAG& dag) {
  const NativeGateSet native(target.native_gates);
  // An empty native gate set turns off translation and the final gate check, and empty
  // connectivity turns off routing and the post-routing list.
  const bool translate = !native.empty();
  const bool links = !target.connectivity.empty();
  const auto translation = [&] { return std::make_unique<BasisTranslationPass>(target.native_gates); };

  BuildingNote note("a compiled circuit");
  CompileResult out{dag.clone(), std::nullopt};
  // work aliases out.dag, so every pass and the routed circuit write straight into what is
  // returned.
  QuantumDAG& work = out.dag;

  PassList pre = list_of(std::make_unique<GateCancellationPass>(), std::make_unique<BasicDecomposePass>());
  // Only a target that admits SX and either spelling of CX gets the superconducting decomposition.
  if (native.has("SX") && (native.has("CX") || native.has("CNOT"))) {
    pre.push_back(std::make_unique<SuperconductingDecomposePass>());
  }
  if (translate) pre.push_back(translation());
  pre.push_back(std::make_unique<RotationMergingPass>());
  pre.push_back(std::make_unique<GateFusion>());
  // Fusion leaves U gates: without a post-routing list they are translated here.
  if (translate && !links) pre.push_back(translation());
  if (PassResult r = run_list(pre, work, note); !r) return std::unexpected(std::move(r.error()));

  if (links) {
    auto map = router::CouplingMap::from_edges(target.n_qubits, target.connectivity);
    if (!map) return std::unexpected(CompileError::bad_coupling_map(std::move(map.error())));
    note.update("a routed circuit of {} gates and its SWAPs", operation_nodes(work));
    auto routed = router::Router::route(*map, work);
    // A router interrupt becomes the compiler's own Interrupted error, so it keeps its kind; any
    // other router failure is wrapped as RoutingFailed with the router's message.
    if (!routed && routed.error().kind == router::RouterError::Kind::Interrupted) {
      return std::unexpected(CompileError::interrupted());
    }
    if (!routed) return std::unexpected(CompileError::routing_failed(routed.error().message()));
    out.routing = RoutingLayouts{std::move(routed->initial_layout.logical_to_physical),
                                 std::move(routed->final_layout.logical_to_physical), routed->swaps};
    work = std::move(routed->dag);

    // This list runs on the routed circuit, SWAPs included, and a final GateCancellationPass runs
    // after fusion and any translation.
    PassList post = list_of(std::make_unique<GateCancellationPass>(), std::make_unique<CommutativeCancellationPass>(),
                            std::make_unique<KakSynthesis>(), std::make_unique<RotationMergingPass>(),
                            std::make_unique<GateFusion>());
    if (translate) post.push_back(translation());
    post.push_back(std::make_unique<GateCancellationPass>());
    if (PassResult r = run_list(post, work, note); !r) return std::unexpected(std::move(r.error()));
  }

  if (target.optimization_level >= 2) {
    // The twirl seed is drawn fresh from thread_rng on each call, so level 2 output can differ
    // between calls on the same circuit.
    PassList twirl = list_of(std::make_unique<PauliTwirlPass>(thread_rng().next_u64()));
    // The frame's Paulis are translated like any other gate.
    if (translate) twirl.push_back(translation());
    if (PassResult r = run_list(twirl, work, note); !r) return std::unexpected(std::move(r.error()));
  }

  if (translate) {
    if (std::optional<std::string> left = leftover_gates(work, native)) {
      return std::unexpected(CompileError::unsupported_gate(std::move(*left)));
    }
  }
  return out;
}

std::expected<QuantumDAG, CompileError> Compiler::compile(const QuantumDAG& dag) const {
  auto r = compile_with_routing(*this, dag);
  if (!r) return std::unexpected(std::move(r.error()));
  // Drops the routing layouts and returns only the circuit.
  return std::move(r->dag);
}

}  // namespace kq::compiler
