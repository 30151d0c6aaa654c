#pragma once
// How many gates a rewriting pass makes of one gate, per kind, so that the pipeline can bound
// a pass's output before it runs.
//
// The table is a bound, not only the longest result seen, because of what the rewrites
// (superconducting_rule, BasisTranslationPass::lower) are: a rule's length depends on the
// kind, on whether its angles are numbers and on the native set, never on the angles'
// values; a symbolic angle gives a single gate, and kinds without a matrix are copied. So
// one numeric sample per kind finds the longest form. A gate synthesised from its matrix is
// the exception: its length varies with the matrix, and its pass raises those kinds by a
// bound of its own (BasisTranslationPass::gates_out).
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "kq/compiler/substitute_node.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// The replacement a pass makes of `op` on `qubits`.
using Rewrite = std::function<ReplacementSequence(const OpType& op, std::span<const std::uint64_t> qubits)>;

/// Sum over the operation nodes of `dag` of `most[kind]`.
std::uint64_t weighted_nodes(const QuantumDAG& dag, const std::array<std::uint64_t, kOpKindCount>& most);

/// Most gates a rewrite makes of one gate of each kind.
class GrowthTable {
 public:
  /// Applies `rewrite` to every kind with a matrix, under a few sets of angles (generic ones,
  /// multiples of pi/2, zeros) and to a generic one- and two-qubit Unitary, and keeps the
  /// longest result per kind; kinds without a matrix count 1.
  explicit GrowthTable(const Rewrite& rewrite);
  /// Gates of one `kind` at most.
  std::uint64_t most(OpKind kind) const { return most_[static_cast<std::size_t>(kind)]; }
  /// Raises the count of `kind` to `gates` when that is more.
  void at_least(OpKind kind, std::uint64_t gates) {
    std::uint64_t& m = most_[static_cast<std::size_t>(kind)];
    if (gates > m) m = gates;
  }
  /// Gates the rewrite of every operation of `dag` makes at most.
  std::uint64_t gates_out(const QuantumDAG& dag) const { return weighted_nodes(dag, most_); }

 private:
  std::array<std::uint64_t, kOpKindCount> most_{};
};

}  // namespace kq::compiler
