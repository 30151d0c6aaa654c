#pragma once
// Replacing one operation node by a sequence of new operations, rewiring every wire that
// ran through it. The splice the rewriting passes share.
#include <cstdint>
#include <string_view>
#include <vector>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// One new operation with its qubits (first listed qubit first, as the operation expects).
struct Replacement {
  OpType op;
  std::vector<std::uint64_t> qubits;
};

/// New operations in circuit order (the first acts first).
using ReplacementSequence = std::vector<Replacement>;

/// Replaces node `n` by `seq`: on each qubit q of the node the chain becomes predecessor ->
/// every new node acting on q, in order -> successor. New nodes take indices as add_node
/// hands them out, in order; `n` is removed last, so the next insertion takes its index.
/// A condition of the node is copied onto every new node and its classical wire is threaded
/// through them like a qubit wire; other classical wires are bridged. The registry forgets
/// `n` and learns the new nodes; the classical-bit record follows the chain.
/// Preconditions: `n` is a live operation node; every qubit of `seq` is one of its qubits,
/// none listed twice in one element. Stops on a qubit without an incoming or outgoing wire
/// ("Node must have input for all qubits" / "Node must have output for all qubits").
void substitute_node(QuantumDAG& dag, std::uint32_t n, const ReplacementSequence& seq);

namespace detail {
/// substitute_node with the two stop texts of the caller.
void splice_sequence(QuantumDAG& dag, std::uint32_t n, const ReplacementSequence& seq, std::string_view no_input,
                     std::string_view no_output);
}  // namespace detail

}  // namespace kq::compiler
