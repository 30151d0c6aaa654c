#pragma once
// How many gates a rewriting pass makes of one gate, per kind, so that the pipeline can bound
// a pass's output before it runs.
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
  /// Gates the rewrite of every operation of `dag` makes at most.
  std::uint64_t gates_out(const QuantumDAG& dag) const { return weighted_nodes(dag, most_); }

 private:
  std::array<std::uint64_t, kOpKindCount> most_{};
};

}  // namespace kq::compiler
