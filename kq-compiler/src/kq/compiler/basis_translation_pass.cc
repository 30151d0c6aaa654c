/*
 * Lowers a circuit to the gate names of a target. run collects the nodes that are neither exempt
 * nor native, in topological order, and replaces each with lower(), polling for interruption
 * between nodes. lower() calls translate_gate, which picks a rule by kind and by which names are
 * native; emit_h and emit_cx supply H and CNOT in whatever form the set allows. Any produced gate
 * that admits() refuses is translated again, up to kLowerDepth rounds. gates_out builds a
 * GrowthTable from lower() on first use and raises the bound for the matrix-synthesised kinds.
 */
#include "kq/compiler/basis_translation_pass.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kq/compiler/two_qubit_kak.h"

namespace kq::compiler {

namespace {

constexpr double kPi = 3.141592653589793;
// Bounds retranslation in lower_into. Depth starts at 0, and once it reaches 4 every produced gate
// is kept as it is, native or not.
constexpr int kLowerDepth = 4;

// Builders for single-qubit replacements. rx takes a plain double, while rot and rz take a
// ParamExpr, so a symbolic R1 or P angle can pass through rz.
Replacement one(OpKind kind, std::uint64_t q) { return {OpType(kind), {q}}; }
Replacement rot(OpKind kind, ParamExpr angle, std::uint64_t q) { return {OpType(kind, {std::move(angle)}), {q}}; }
Replacement rz(ParamExpr angle, std::uint64_t q) { return rot(OpKind::Rz, std::move(angle), q); }
Replacement rx(double angle, std::uint64_t q) { return rot(OpKind::Rx, angle, q); }

void append(ReplacementSequence& out, ReplacementSequence&& more) {
  for (Replacement& r : more) out.push_back(std::move(r));
}

// Qubits the rules read for a kind (0: no rule reads any).
std::size_t qubits_read(OpKind k) {
  switch (k) {
    case OpKind::H: case OpKind::X: case OpKind::Y: case OpKind::Z: case OpKind::S: case OpKind::Sdg:
    case OpKind::T: case OpKind::Tdg: case OpKind::SX: case OpKind::SXdg: case OpKind::Rx: case OpKind::Ry:
    case OpKind::Rz: case OpKind::R1: case OpKind::U: case OpKind::P:
      return 1;
    case OpKind::CNOT: case OpKind::CZ: case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::ECR:
    case OpKind::Rzz: case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP:
    case OpKind::Cu:
      return 2;
    case OpKind::CCX:
      return 3;
    case OpKind::Id: case OpKind::CSWAP: case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier:
    case OpKind::Reset: case OpKind::Input: case OpKind::Output: case OpKind::Custom: case OpKind::Unitary:
      return 0;
  }
  // Returned for a kind value the switch does not list. It means no qubit-count check applies.
  return 0;
}

// These kinds are never rewritten by run. CSWAP, Custom and Unitary are not exempt, so they still
// reach translate_gate.
bool exempt(OpKind k) {
  return k == OpKind::Id || k == OpKind::Measure || k == OpKind::MeasureAll || k == OpKind::Barrier ||
         k == OpKind::Reset || k == OpKind::Input || k == OpKind::Output;
}

// All parameters come back as doubles, or nullopt if any one is symbolic. An op with no parameters
// gives an empty vector, not nullopt.
std::optional<std::vector<double>> numeric_params(const OpType& op) {
  std::vector<double> out;
  for (const ParamExpr& p : op.params()) {
    const std::optional<double> v = p.is_const();
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

}  // namespace

// Measure, MeasureAll, Barrier, Reset and Id are admitted outright. Rx, Ry, Rz and CNOT are also
// admitted by their rule spelling. Every other path ends in the exact lookup of op.name().
bool NativeGateSet::admits(const OpType& op) const {
  switch (op.kind()) {
    case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier: case OpKind::Reset: case OpKind::Id:
      return true;
    case OpKind::Rx: if (has("RX")) return true; break;
    case OpKind::Ry: if (has("RY")) return true; break;
    case OpKind::Rz: if (has("RZ")) return true; break;
    case OpKind::CNOT: if (has("CX")) return true; break;
    case OpKind::H: case OpKind::X: case OpKind::Y: case OpKind::Z: case OpKind::S: case OpKind::Sdg: case OpKind::T:
    case OpKind::Tdg: case OpKind::SX: case OpKind::SXdg: case OpKind::R1: case OpKind::U: case OpKind::P:
    case OpKind::CZ: case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::ECR: case OpKind::Rzz:
    case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu:
    case OpKind::CCX: case OpKind::CSWAP: case OpKind::Input: case OpKind::Output: case OpKind::Custom:
    case OpKind::Unitary:
      break;
  }
  return has(op.name());
}

ReplacementSequence BasisTranslationPass::emit_h(std::uint64_t q) const {
  if (native_.has("H")) return {one(OpKind::H, q)};
  // Without H both forms are Rz(π/2), a π/2 X-axis pulse, Rz(π/2). If RZ is not native, lower_into
  // may turn each Rz into P.
  if (native_.has("SX")) return {rz(kPi / 2, q), one(OpKind::SX, q), rz(kPi / 2, q)};
  return {rz(kPi / 2, q), rx(kPi / 2, q), rz(kPi / 2, q)};
}

ReplacementSequence BasisTranslationPass::emit_cx(std::uint64_t c, std::uint64_t t) const {
  if (native_.has("CX") || native_.has("CNOT")) return {{OpKind::CNOT, {c, t}}};
  if (native_.has("CZ")) {
    ReplacementSequence out = emit_h(t);
    out.push_back({OpKind::CZ, {c, t}});
    append(out, emit_h(t));
    return out;
  }
  if (native_.has("ECR")) {
    return {{OpKind::ECR, {c, t}}, one(OpKind::X, c), rz(-kPi / 2, c), rz(kPi, t), one(OpKind::SX, t), rz(kPi, t)};
  }
  // With none of CX, CNOT, CZ or ECR native the CNOT comes back unchanged. Re-translating a lone
  // CNOT gives itself, so lower_into keeps it.
  return {{OpKind::CNOT, {c, t}}};
}

ReplacementSequence BasisTranslationPass::translate_gate(const OpType& op, std::span<const std::uint64_t> qs) const {
  // copy returns op on its own qubits. lower_into treats a one-element result equal to its input
  // as final.
  const auto copy = [&] { return ReplacementSequence{{op, {qs.begin(), qs.end()}}}; };
  // The size check runs before qs[1] or qs[2] is read. For example, a CNOT listed with one qubit
  // gives itself back.
  if (qs.size() < qubits_read(op.kind())) return copy();
  const std::optional<std::vector<double>> v = numeric_params(op);
  const bool sx = native_.has("SX");
  // The Rx(θ) row with "SX" native.
  const auto rx_sx = [&](double theta, std::uint64_t q) {
    return ReplacementSequence{rz(-kPi / 2, q), one(OpKind::SX, q), rz(kPi - theta, q), one(OpKind::SX, q),
                               rz(-kPi / 2, q)};
  };
  const auto cx = [&](std::uint64_t c, std::uint64_t t) { return emit_cx(c, t); };
  const auto chain = [](std::initializer_list<ReplacementSequence> parts) {
    ReplacementSequence out;
    for (const ReplacementSequence& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // q and b fall back to 0 when absent. The size check above guarantees that every rule reading
  // them has them.
  const std::uint64_t q = qs.empty() ? 0 : qs[0];
  const std::uint64_t b = qs.size() > 1 ? qs[1] : 0;
  switch (op.kind()) {
    case OpKind::H: return emit_h(q);
    case OpKind::X:
      if (native_.has("X")) return {one(OpKind::X, q)};
      if (sx) return {one(OpKind::SX, q), one(OpKind::SX, q)};
      return {rx(kPi, q)};
    case OpKind::Y:
      if (sx) return {rz(kPi, q), one(OpKind::SX, q), one(OpKind::SX, q)};
      return {rx(kPi, q), rz(kPi, q)};
    case OpKind::Z: return {rz(kPi, q)};
    case OpKind::S: return {rz(kPi / 2, q)};
    case OpKind::Sdg: return {rz(-kPi / 2, q)};
    case OpKind::T: return {rz(kPi / 4, q)};
    case OpKind::Tdg: return {rz(-kPi / 4, q)};
    case OpKind::SX: return sx ? ReplacementSequence{one(OpKind::SX, q)} : ReplacementSequence{rx(kPi / 2, q)};
    case OpKind::SXdg:
      if (sx) return {rz(kPi, q), one(OpKind::SX, q), rz(kPi, q)};
      return {rx(-kPi / 2, q)};
    case OpKind::Rx:
      // Rx stays when RX is native, when its angle is symbolic, or when SX is missing, since there
      // is no rule without SX.
      if (native_.has("RX") || !v || !sx) return copy();
      return rx_sx((*v)[0], q);
    case OpKind::Ry:
      // Ry is Rz(−π/2), then Rx(θ), then Rz(π/2), with the Rx spelled through SX when SX is
      // native.
      if (native_.has("RY") || !v) return copy();
      if (sx) return chain({{rz(-kPi / 2, q)}, rx_sx((*v)[0], q), {rz(kPi / 2, q)}});
      return {rz(-kPi / 2, q), rx((*v)[0], q), rz(kPi / 2, q)};
    case OpKind::Rz:
      // Rz becomes P only when RZ is missing, P is native and the angle is numeric. Otherwise it
      // stays, so an Rz can remain in the output while neither RZ nor P is native.
      if (!native_.has("RZ") && v && native_.has("P")) return {rot(OpKind::P, (*v)[0], q)};
      return copy();
    case OpKind::R1:
    case OpKind::P:
      // R1 and P become Rz, with the parameter passed through numeric or symbolic.
      return {rz(op.params()[0], q)};
    case OpKind::U: {
      // A symbolic U stays whole. Otherwise U gives five gates: the θ rotation between two π/2
      // X-axis pulses (SX, or Rx(±π/2) without SX), framed by Rz(λ) and Rz(φ).
      if (!v) return copy();
      const double theta = (*v)[0], phi = (*v)[1], lambda = (*v)[2];
      if (sx) return {rz(lambda, q), one(OpKind::SX, q), rz(theta + kPi, q), one(OpKind::SX, q), rz(phi + kPi, q)};
      return {rz(lambda, q), rx(kPi / 2, q), rz(theta, q), rx(-kPi / 2, q), rz(phi, q)};
    }
    // CNOT, CZ, CY, SWAP, ISWAP, Rzz, Rxx, Ryy, CP and CCX all get their CNOTs from emit_cx, so
    // each follows whichever two-qubit gate is native.
    case OpKind::CNOT: return cx(q, b);
    case OpKind::CZ:
      if (native_.has("CZ")) return {{OpKind::CZ, {q, b}}};
      return chain({emit_h(b), cx(q, b), emit_h(b)});
    case OpKind::CY: return chain({{rz(-kPi / 2, b)}, cx(q, b), {rz(kPi / 2, b)}});
    // For example, with H and CZ native but not CX or CNOT, each CNOT becomes H, CZ, H, so a SWAP
    // becomes nine gates.
    case OpKind::SWAP: return chain({cx(q, b), cx(b, q), cx(q, b)});
    case OpKind::ISWAP:
      return chain({cx(q, b), emit_h(q), cx(b, q), {rz(kPi / 2, q)}, cx(b, q), {rz(-kPi / 2, q)}, emit_h(q), cx(q, b)});
    case OpKind::ECR:
      // ECR(a, b) = CNOT(a, b), X(a), Rz(−π/2)(a), SX(b), up to a phase.
      if (native_.has("ECR")) return {{OpKind::ECR, {q, b}}};
      return chain({cx(q, b), {one(OpKind::X, q), rz(-kPi / 2, q), one(OpKind::SX, b)}});
    case OpKind::Rzz:
      if (!v) return copy();
      // Rzz(θ) is CNOT, then Rz(θ) on the second qubit, then CNOT.
      return chain({cx(q, b), {rz((*v)[0], b)}, cx(q, b)});
    case OpKind::Rxx:
      if (!v) return copy();
      return chain({emit_h(q), emit_h(b), cx(q, b), {rz((*v)[0], b)}, cx(q, b), emit_h(q), emit_h(b)});
    case OpKind::Ryy:
      if (!v) return copy();
      return chain({{rx(kPi / 2, q), rx(kPi / 2, b)}, cx(q, b), {rz((*v)[0], b)}, cx(q, b),
                    {rx(-kPi / 2, q), rx(-kPi / 2, b)}});
    case OpKind::CP:
      if (!v) return copy();
      // CP(θ) splits the phase into halves. For example, θ = π gives Rz(π/2) on the control, and
      // Rz(−π/2) then Rz(π/2) on the target around the two CNOTs.
      return chain({{rz(0.5 * (*v)[0], q)}, cx(q, b), {rz(-0.5 * (*v)[0], b)}, cx(q, b), {rz(0.5 * (*v)[0], b)}});
    case OpKind::CCX: {
      // qs[2] is read directly. qubits_read(CCX) is 3, so the size check has already ensured three
      // qubits. The form uses two H, six CNOTs and seven π/4 rotations.
      const std::uint64_t a = qs[0], c = qs[2];
      return chain({emit_h(c), cx(b, c), {rz(-kPi / 4, c)}, cx(a, c), {rz(kPi / 4, c)}, cx(b, c), {rz(-kPi / 4, c)},
                    cx(a, c), {rz(kPi / 4, b), rz(kPi / 4, c)}, emit_h(c), cx(a, b), {rz(kPi / 4, a), rz(-kPi / 4, b)},
                    cx(a, b)});
    }
    case OpKind::CRx:
    case OpKind::CRz:
    case OpKind::Cu:
    case OpKind::Unitary: {
      // No rule of their own: synthesised from the numeric matrix, every gate lowered.
      if (!v || qs.size() != 2 || op.num_qubits() != 2) return copy();
      const std::optional<ReplacementSequence> seq = kak_synthesize(matrix_on_pair(op, qs, q), q, b);
      if (!seq) return copy();
      ReplacementSequence out;
      // Each synthesised gate is lowered starting at depth 1, whatever the depth of the call that
      // reached here.
      for (const Replacement& r : *seq) lower_into(r.op, r.qubits, 1, out);
      return out;
    }
    case OpKind::Id: case OpKind::CSWAP: case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier:
    case OpKind::Reset: case OpKind::Input: case OpKind::Output: case OpKind::Custom:
      return copy();
  }
  // Reached only by a kind the switch does not list.
  return copy();
}

void BasisTranslationPass::lower_into(const OpType& op, std::span<const std::uint64_t> qs, int depth,
                                      ReplacementSequence& out) const {
  ReplacementSequence seq = translate_gate(op, qs);
  for (Replacement& r : seq) {
    // A gate is final if it is the single result equal to its input on the same qubits, if depth
    // has reached kLowerDepth, or if admits() accepts it. Example with only RZ native: Ry(θ) gives
    // Rz, Rx(θ), Rz. The two Rz are admitted, and Rx goes round again, returns as itself because
    // SX is missing, and is kept.
    const bool same = seq.size() == 1 && r.op == op && std::equal(r.qubits.begin(), r.qubits.end(), qs.begin(), qs.end());
    if (same || depth >= kLowerDepth || native_.admits(r.op)) {
      out.push_back(std::move(r));
    } else {
      lower_into(r.op, r.qubits, depth + 1, out);
    }
  }
}

ReplacementSequence BasisTranslationPass::lower(const OpType& op, std::span<const std::uint64_t> qs) const {
  ReplacementSequence out;
  lower_into(op, qs, 0, out);
  return out;
}

PassResult BasisTranslationPass::run(QuantumDAG& dag) const {
  // Work is listed before any substitution, so the nodes that lower() adds are never visited.
  std::vector<std::uint32_t> work;
  for (const std::uint32_t n : dag.topological_order()) {
    const DagNode& node = *dag.node(n);
    // The exact-name test leaves a native node alone even where a rule exists for its kind.
    if (exempt(node.op.kind()) || native_.has(node.op.name())) continue;
    // A node with too few qubits is skipped here rather than copied in place, so it is not
    // substituted at all.
    if (node.qubits.size() < qubits_read(node.op.kind())) continue;
    work.push_back(n);
  }
  // poll.stop() is checked before each node. On a stop, run returns pass_interrupted, and nodes
  // already replaced stay replaced.
  InterruptPoll poll(kPassPollStride);
  for (const std::uint32_t n : work) {
    if (poll.stop()) return pass_interrupted();
    const DagNode& node = *dag.node(n);
    // lower() reads node.op and node.qubits as arguments before substitute_node replaces that
    // node.
    substitute_node(dag, n, lower(node.op, node.qubits));
  }
  return {};
}

std::uint64_t BasisTranslationPass::gates_out(const QuantumDAG& dag) const {
  // growth_ is mutable and built on the first call only. Its lambda captures this, so the table
  // belongs to this pass object.
  if (!growth_) {
    growth_.emplace([this](const OpType& op, std::span<const std::uint64_t> qubits) { return lower(op, qubits); });
    // A synthesised gate is kak_synthesize's result lowered gate by gate: one of the longest
    // forms with some gates left out, each gate lowered to as many gates whatever its angles.
    // The longest lowered form bounds every matrix; the samples alone miss, for instance, a
    // two-CNOT core whose Rx lowers to five gates where the three-CNOT core's Ry stays one.
    std::uint64_t most = 1;
    // For each CNOT count from 0 to 3, the lowered sizes of that KAK form's gates on qubits 0 and
    // 1 are summed. The bound is the largest sum, and at least 1.
    for (int cnots = 0; cnots <= 3; ++cnots) {
      std::uint64_t gates = 0;
      for (const Replacement& r : kak_longest_form(cnots, 0, 1)) gates += lower(r.op, r.qubits).size();
      most = std::max(most, gates);
    }
    // Each of the four synthesised kinds gets this bound through at_least.
    for (const OpKind k : {OpKind::CRx, OpKind::CRz, OpKind::Cu, OpKind::Unitary}) growth_->at_least(k, most);
  }
  return growth_->gates_out(dag);
}

}  // namespace kq::compiler
