/*
 * Builds a per-kind bound on how many gates a rewrite makes of one gate, by applying the rewrite
 * to sample gates of every catalogued kind. weighted_nodes then sums that bound over a circuit's
 * operation nodes, skipping empty slots and the Input and Output boundaries.
 */
#include "kq/compiler/growth_table.h"

#include <algorithm>
#include <numbers>
#include <vector>

#include "kq/ir/circuit/gate_catalogue.h"

namespace kq::compiler {
namespace {

// A unitary without special structure, of side 2^k.
Matrix generic_unitary(unsigned k) {
  // Any k other than 1 gives the two-qubit product; the constructor only asks for 1 and 2.
  if (k == 1) return OpType(OpKind::U, {0.3, 0.7, 1.1}).matrix();
  return OpType(OpKind::Cu, {0.4, 0.9, 1.3}).matrix() * OpType(OpKind::Rxx, {0.6}).matrix() *
         OpType(OpKind::Ryy, {0.2}).matrix();
}

}  // namespace

GrowthTable::GrowthTable(const Rewrite& rewrite) {
  constexpr double kPi = std::numbers::pi;
  const std::vector<std::vector<double>> angle_sets = {{0.3, 0.7, 1.1}, {kPi / 2, kPi, -kPi / 2}, {0.0, 0.0, 0.0}};
  const std::uint64_t qubits[3] = {0, 1, 2};
  // A kind the loop skips keeps the count 1, for example one without a matrix or with a variable
  // arity.
  most_.fill(1);
  for (const GateInfo& info : gate_catalogue()) {
    const auto k = static_cast<std::size_t>(info.kind);
    if (info.kind == OpKind::Unitary) {
      for (unsigned n = 1; n <= 2; ++n) {
        // The span holds the first n qubits, so the rewrite sees qubits {0} and then {0, 1}.
        const auto seq = rewrite(OpType::unitary(generic_unitary(n)), std::span(qubits, n));
        most_[k] = std::max<std::uint64_t>(most_[k], seq.size());
      }
      continue;
    }
    // Kinds with more than three qubits are not sampled either, because only three qubit indices
    // exist.
    if (!info.matrix || !info.fixed_arity || info.arity == 0 || info.arity > 3) continue;
    for (const auto& angles : angle_sets) {
      const OpType op = info.n_params == 0
                            ? OpType(info.kind)
                            : OpType(info.kind, std::vector<ParamExpr>(angles.begin(), angles.begin() + info.n_params));
      const auto seq = rewrite(op, std::span(qubits, info.arity));
      most_[k] = std::max<std::uint64_t>(most_[k], seq.size());
    }
  }
}

std::uint64_t weighted_nodes(const QuantumDAG& dag, const std::array<std::uint64_t, kOpKindCount>& most) {
  const auto& g = dag.graph();
  std::uint64_t total = 0;
  // node_bound covers removed slots too, and node_weight gives null for them.
  for (std::uint32_t n = 0; n < g.node_bound(); ++n) {
    const DagNode* node = g.node_weight(n);
    if (!node || node->op.kind() == OpKind::Input || node->op.kind() == OpKind::Output) continue;
    total += most[static_cast<std::size_t>(node->op.kind())];
  }
  return total;
}

}  // namespace kq::compiler
