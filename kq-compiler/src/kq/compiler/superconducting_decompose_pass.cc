/*
 * Rewrites each DAG node whose kind is outside the target set into Rz, SX, X and CNOT, using a
 * fixed rule for each kind. run first collects the qualifying nodes in topological order, then
 * passes each one to substitute_node with the sequence that superconducting_rule builds. gates_out
 * sizes its result from a growth table built from the same rule function.
 */
#include "kq/compiler/superconducting_decompose_pass.h"

#include "kq/compiler/growth_table.h"

#include <optional>

namespace kq::compiler {

namespace {

constexpr double kPi = 3.141592653589793;

// rz takes a ParamExpr, so it accepts a numeric angle as well as a symbolic parameter copied
// through, as for R1 and P. one builds a gate with no parameter.
Replacement rz(ParamExpr angle, std::uint64_t q) { return {OpType(OpKind::Rz, {std::move(angle)}), {q}}; }
Replacement one(OpKind kind, std::uint64_t q) { return {OpType(kind), {q}}; }

// These kinds are already in the target vocabulary or are structural, and they are never
// scheduled. U is not listed, so U nodes are scheduled, but the rule returns them as a copy.
bool untouched(OpKind k) {
  switch (k) {
    case OpKind::X: case OpKind::SX: case OpKind::Id: case OpKind::Rz: case OpKind::CNOT: case OpKind::Measure:
    case OpKind::Barrier: case OpKind::Reset: case OpKind::Input: case OpKind::Output:
      return true;
    case OpKind::H: case OpKind::Y: case OpKind::Z: case OpKind::S: case OpKind::Sdg: case OpKind::T: case OpKind::Tdg:
    case OpKind::SXdg: case OpKind::Rx: case OpKind::Ry: case OpKind::R1: case OpKind::U: case OpKind::P:
    case OpKind::CZ: case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::ECR: case OpKind::Rzz:
    case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu:
    case OpKind::CCX: case OpKind::CSWAP: case OpKind::MeasureAll: case OpKind::Custom: case OpKind::Unitary:
      return false;
  }
  return false;
}

// Rx(θ) = Rz(−π/2) SX Rz(π − θ) SX Rz(−π/2), up to a phase.
void append_rx(ReplacementSequence& out, double theta, std::uint64_t q) {
  out.push_back(rz(-kPi / 2, q));
  out.push_back(one(OpKind::SX, q));
  out.push_back(rz(kPi - theta, q));
  out.push_back(one(OpKind::SX, q));
  out.push_back(rz(-kPi / 2, q));
}

// Arity the rules read: two for CZ and ECR, one for the one-qubit rules, none otherwise.
std::size_t qubits_read(OpKind k) {
  switch (k) {
    case OpKind::CZ: case OpKind::ECR:
      return 2;
    case OpKind::H: case OpKind::S: case OpKind::Sdg: case OpKind::T: case OpKind::Tdg: case OpKind::Y:
    case OpKind::Z: case OpKind::SXdg: case OpKind::Rx: case OpKind::Ry: case OpKind::R1: case OpKind::P:
      return 1;
    case OpKind::X: case OpKind::SX: case OpKind::Id: case OpKind::Rz: case OpKind::U: case OpKind::CNOT:
    case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::Rzz: case OpKind::Rxx: case OpKind::Ryy:
    case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu: case OpKind::CCX: case OpKind::CSWAP:
    case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier: case OpKind::Reset: case OpKind::Input:
    case OpKind::Output: case OpKind::Custom: case OpKind::Unitary:
      return 0;
  }
  return 0;
}

}  // namespace

ReplacementSequence superconducting_rule(const OpType& op, std::span<const std::uint64_t> qs) {
  // copy re-emits the op unchanged on the same qubits. numeric reads the first parameter as a
  // number and is empty when that parameter is symbolic.
  const auto copy = [&] { return ReplacementSequence{{op, {qs.begin(), qs.end()}}}; };
  const auto numeric = [&]() -> std::optional<double> { return op.params()[0].is_const(); };
  switch (op.kind()) {
    // The first element acts first. S and T and their inverses are Z rotations by ±π/2 and ±π/4.
    case OpKind::H: return {rz(kPi / 2, qs[0]), one(OpKind::SX, qs[0]), rz(kPi / 2, qs[0])};
    case OpKind::S: return {rz(kPi / 2, qs[0])};
    case OpKind::Sdg: return {rz(-kPi / 2, qs[0])};
    case OpKind::T: return {rz(kPi / 4, qs[0])};
    case OpKind::Tdg: return {rz(-kPi / 4, qs[0])};
    case OpKind::Y: return {rz(kPi, qs[0]), one(OpKind::X, qs[0])};
    case OpKind::Z: return {rz(kPi, qs[0])};
    case OpKind::SXdg: return {rz(kPi, qs[0]), one(OpKind::SX, qs[0]), rz(kPi, qs[0])};
    case OpKind::Rx: {
      const std::optional<double> t = numeric();
      // A symbolic angle cannot feed the arithmetic π − θ, so the gate is kept as it stands.
      if (!t) return copy();
      ReplacementSequence out;
      append_rx(out, *t, qs[0]);
      return out;
    }
    case OpKind::Ry: {
      const std::optional<double> t = numeric();
      if (!t) return copy();
      // Ry is Rx conjugated by Z quarter turns: Rz(−π/2) acts first and Rz(π/2) acts last, seven
      // gates in all.
      ReplacementSequence out{rz(-kPi / 2, qs[0])};
      append_rx(out, *t, qs[0]);
      out.push_back(rz(kPi / 2, qs[0]));
      return out;
    }
    case OpKind::R1:
    case OpKind::P:
      // The parameter passes through unchanged, symbolic or not, because R1 and P differ from Rz
      // only by a global phase.
      return {rz(op.params()[0], qs[0])};
    case OpKind::CZ: {
      const std::uint64_t a = qs[0], b = qs[1];
      // CZ is CNOT conjugated by H on the target b, with each H written as in the H rule.
      return {rz(kPi / 2, b), one(OpKind::SX, b), rz(kPi / 2, b), {OpKind::CNOT, {a, b}},
              rz(kPi / 2, b), one(OpKind::SX, b), rz(kPi / 2, b)};
    }
    case OpKind::ECR: {
      // ECR(a, b) = CNOT(a, b), X(a), Rz(−π/2)(a), SX(b), up to a phase.
      const std::uint64_t a = qs[0], b = qs[1];
      return {{OpKind::CNOT, {a, b}}, one(OpKind::X, a), rz(-kPi / 2, a), one(OpKind::SX, b)};
    }
    case OpKind::X: case OpKind::SX: case OpKind::Id: case OpKind::Rz: case OpKind::U: case OpKind::CNOT:
    case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::Rzz: case OpKind::Rxx: case OpKind::Ryy:
    case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu: case OpKind::CCX: case OpKind::CSWAP:
    case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier: case OpKind::Reset: case OpKind::Input:
    case OpKind::Output: case OpKind::Custom: case OpKind::Unitary:
      return copy();
  }
  return copy();
}

PassResult SuperconductingDecomposePass::run(QuantumDAG& dag) const {
  std::vector<std::uint32_t> work;
  // The worklist is gathered before any substitution, so only original nodes are visited. Nodes
  // created by substitute_node are not rewritten again in this run.
  for (const std::uint32_t n : dag.topological_order()) {
    const DagNode& node = *dag.node(n);
    const OpKind k = node.op.kind();
    // The arity check guards the qs[0] and qs[1] reads in the rule. A node with fewer qubits than
    // that is left as it stands.
    if (!untouched(k) && node.qubits.size() >= qubits_read(k)) work.push_back(n);
  }
  InterruptPoll poll(kPassPollStride);
  for (const std::uint32_t n : work) {
    // An interrupt leaves the nodes handled so far rewritten and the rest untouched.
    if (poll.stop()) return pass_interrupted();
    const DagNode& node = *dag.node(n);
    substitute_node(dag, n, superconducting_rule(node.op, node.qubits));
  }
  return {};
}

std::uint64_t SuperconductingDecomposePass::gates_out(const QuantumDAG& dag) const {
  // The table is built on the first call and shared by every later call. It depends only on the
  // rule, not on the DAG.
  static const GrowthTable table(superconducting_rule);
  return table.gates_out(dag);
}

}  // namespace kq::compiler
