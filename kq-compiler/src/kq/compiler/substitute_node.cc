#include "kq/compiler/substitute_node.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kq/compiler/wire_walk.h"
#include "kq/ir/base/failure.h"

namespace kq::compiler {

namespace {

// A wire through the node being replaced: its two old neighbours and the node that ends
// the rebuilt chain so far.
struct Thread {
  Wire wire;
  std::optional<std::uint32_t> pred;
  std::optional<std::uint32_t> succ;
  std::optional<std::uint32_t> frontier;
};

Thread* find_thread(std::vector<Thread>& threads, Wire w) {
  const auto it = std::find_if(threads.begin(), threads.end(), [&](const Thread& t) { return t.wire == w; });
  return it == threads.end() ? nullptr : &*it;
}

// Extends the chain of wire `w` to the new node `m`; a wire that had no node before it
// starts at `m`.
void extend(QuantumDAG& dag, std::vector<Thread>& threads, Wire w, std::uint32_t m) {
  Thread* t = find_thread(threads, w);
  if (t == nullptr) {
    threads.push_back({w, std::nullopt, std::nullopt, m});
    return;
  }
  if (t->frontier) dag.add_wire(*t->frontier, m, w);
  t->frontier = m;
}

}  // namespace

namespace detail {

void splice_sequence(QuantumDAG& dag, std::uint32_t n, const ReplacementSequence& seq, std::string_view no_input,
                     std::string_view no_output) {
  const DagNode* node = dag.node(n);
  KQ_CHECK(node != nullptr, "Node index {} is out of range or vacant", n);
  const std::vector<std::uint64_t> qubits = node->qubits;
  const std::optional<Condition> condition = node->condition;

  std::vector<Thread> qubit_threads;
  qubit_threads.reserve(qubits.size());
  for (const std::uint64_t q : qubits) {
    const std::optional<std::uint32_t> p = qubit_source(dag, n, q);
    if (!p) stop(std::string(no_input));
    qubit_threads.push_back({Wire::qubit(q), p, std::nullopt, p});
  }
  for (Thread& t : qubit_threads) {
    t.succ = qubit_target(dag, n, t.wire.index);
    if (!t.succ) stop(std::string(no_output));
  }
  // Classical wires: the condition's bit runs through the new nodes, which keep the
  // condition; any other bit is bridged from the old node's neighbours.
  std::vector<Thread> bit_threads;
  for (const QuantumDAG::Graph::Dir dir : {QuantumDAG::Graph::kIn, QuantumDAG::Graph::kOut}) {
    const std::vector<WireRef> wires = dir == QuantumDAG::Graph::kIn ? dag.incoming_wires(n) : dag.outgoing_wires(n);
    for (const WireRef& w : wires) {
      if (w.wire.kind != WireKind::Classical || find_thread(bit_threads, w.wire) != nullptr) continue;
      const std::optional<std::uint32_t> p = wire_neighbour(dag, n, w.wire, QuantumDAG::Graph::kIn);
      bit_threads.push_back({w.wire, p, wire_neighbour(dag, n, w.wire, QuantumDAG::Graph::kOut), p});
    }
  }
  if (condition && find_thread(bit_threads, Wire::classical(condition->cbit)) == nullptr) {
    bit_threads.push_back({Wire::classical(condition->cbit), std::nullopt, std::nullopt, std::nullopt});
  }

  for (const Replacement& r : seq) {
    DagNode fresh(r.op.clone(), r.qubits);
    fresh.condition = condition;
    const std::uint32_t m = dag.add_node(std::move(fresh));
    dag.register_node_params(m);
    for (const std::uint64_t q : r.qubits) extend(dag, qubit_threads, Wire::qubit(q), m);
    if (condition) extend(dag, bit_threads, Wire::classical(condition->cbit), m);
  }
  for (const std::uint64_t q : qubits) {
    const Thread* t = find_thread(qubit_threads, Wire::qubit(q));
    KQ_CHECK(t != nullptr && t->frontier && t->succ, "Qubit {} lost its chain", q);
    dag.add_wire(*t->frontier, *t->succ, t->wire);
  }
  for (const Thread& t : bit_threads) {
    if (t.frontier && t.succ) dag.add_wire(*t.frontier, *t.succ, t.wire);
    if (dag.cbit_last()[t.wire.index] == n) dag.set_cbit_last(t.wire.index, t.frontier);
  }
  dag.forget_node_params(n);
  dag.remove_node(n);
}

}  // namespace detail

void substitute_node(QuantumDAG& dag, std::uint32_t n, const ReplacementSequence& seq) {
  detail::splice_sequence(dag, n, seq, "Node must have input for all qubits", "Node must have output for all qubits");
}

}  // namespace kq::compiler
