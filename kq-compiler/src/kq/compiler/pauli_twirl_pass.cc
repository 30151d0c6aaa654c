/*
 * Gathers the unconditioned CNOT and CZ nodes in topological order, then replaces each one with a
 * Pauli-framed sequence chosen by one draw from the pass's generator. gates_out bounds the result
 * at five gates per CNOT or CZ and one per other operation.
 */
#include "kq/compiler/pauli_twirl_pass.h"

#include <array>

#include "kq/compiler/growth_table.h"

#include "kq/compiler/substitute_node.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/pauli_twirl.h"

namespace kq::compiler {

namespace {

// Any code other than X or Z maps to Y; identity codes are filtered out before this is called.
OpKind pauli_kind(std::uint8_t code) {
  return code == kPauliX ? OpKind::X : code == kPauliZ ? OpKind::Z : OpKind::Y;
}

}  // namespace

PassResult PauliTwirlPass::run(QuantumDAG& dag) const {
  std::vector<std::uint32_t> work;
  // The nodes are collected before any substitution so that the graph is not changed while its
  // order is walked. The fixed topological order also fixes the order of the draws, so the same
  // seed gives the same circuit.
  for (const std::uint32_t n : dag.topological_order()) {
    const DagNode& node = *dag.node(n);
    const OpKind k = node.op.kind();
    if ((k == OpKind::CNOT || k == OpKind::CZ) && !node.condition) work.push_back(n);
  }
  InterruptPoll poll(kPassPollStride);
  for (const std::uint32_t n : work) {
    if (poll.stop()) return pass_interrupted();
    const DagNode* node = dag.node(n);
    KQ_CHECK(node != nullptr, "Twirled node {} is gone", n);
    KQ_CHECK(node->qubits.size() >= 2, "{} on fewer than two qubits", node->op.name());
    const TwirlTable& table = node->op.kind() == OpKind::CNOT ? kCnotTwirlTable : kCzTwirlTable;
    // Exactly one draw is made per twirled gate.
    const TwirlRow& row = table[rng_.below(kTwirlRows)];
    const std::uint64_t c = node->qubits[0], t = node->qubits[1];
    ReplacementSequence seq;
    const auto pauli = [&](std::uint8_t code, std::uint64_t q) {
      if (code != kPauliI) seq.push_back({pauli_kind(code), {q}});
    };
    // Entries 0 and 1 of a row go before the gate on the first and second qubit, and entries 2 and
    // 3 go after it.
    pauli(row[0], c);
    pauli(row[1], t);
    seq.push_back({node->op, {c, t}});
    pauli(row[2], c);
    pauli(row[3], t);
    substitute_node(dag, n, seq);
  }
  return {};
}

std::uint64_t PauliTwirlPass::gates_out(const QuantumDAG& dag) const {
  std::array<std::uint64_t, kOpKindCount> most;
  most.fill(1);
  // Five is the gate plus at most four Paulis.
  most[static_cast<std::size_t>(OpKind::CNOT)] = 5;
  most[static_cast<std::size_t>(OpKind::CZ)] = 5;
  return weighted_nodes(dag, most);
}

}  // namespace kq::compiler
