/*
 * Rewrites each SWAP as three CNOTs and stops at the first CCX. run walks the graph once in
 * topological order to collect the SWAP and CCX nodes, then works through that list, splicing the
 * CNOTs into each SWAP's place with splice_sequence. gates_out gives a bound on the gate count the
 * pass can leave by weighting every node with the most gates its kind can become.
 */
#include "kq/compiler/basic_decompose_pass.h"

#include <array>

#include "kq/compiler/growth_table.h"

#include "kq/compiler/substitute_node.h"

namespace kq::compiler {

PassResult BasicDecomposePass::run(QuantumDAG& dag) const {
  // Targets are gathered before any rewrite, so the CNOTs spliced in are never visited and the
  // graph is not changed while it is being walked.
  std::vector<std::uint32_t> targets;
  for (const std::uint32_t n : dag.topological_order()) {
    const OpKind k = dag.node(n)->op.kind();
    if (k == OpKind::SWAP || k == OpKind::CCX) targets.push_back(n);
  }
  for (const std::uint32_t n : targets) {
    const DagNode& node = *dag.node(n);
    if (node.op.kind() == OpKind::CCX) return std::unexpected(CompileError::unsupported_gate("CCX/Toffoli"));
    const std::uint64_t a = node.qubits.at(0), b = node.qubits.at(1);
    const ReplacementSequence cnots = {{OpKind::CNOT, {a, b}}, {OpKind::CNOT, {b, a}}, {OpKind::CNOT, {a, b}}};
    detail::splice_sequence(dag, n, cnots, "Gate must have input for all qubits", "Gate must have output for all qubits");
  }
  return {};
}

std::uint64_t BasicDecomposePass::gates_out(const QuantumDAG& dag) const {
  std::array<std::uint64_t, kOpKindCount> most;
  most.fill(1);
  // Weight 3 for SWAP matches its three CNOTs. Every other kind weighs 1, CCX included, because
  // the pass either leaves it as it is or stops.
  most[static_cast<std::size_t>(OpKind::SWAP)] = 3;
  return weighted_nodes(dag, most);
}

}  // namespace kq::compiler
