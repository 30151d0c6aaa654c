#include "kq/compiler/gate_cancellation_pass.h"

#include "kq/compiler/inverse_pairs.h"
#include "kq/compiler/sweep_order.h"
#include "kq/compiler/wire_walk.h"
#include "kq/ir/base/failure.h"

namespace kq::compiler {

namespace {

// The gate that cancels with `a`: the target of a's first outgoing qubit wire (stored
// order) that qualifies, or none.
std::optional<std::uint32_t> partner(const QuantumDAG& dag, std::uint32_t a) {
  const DagNode& na = *dag.node(a);
  const std::optional<OpKind> inverse = inverse_kind(na.op.kind());
  if (!inverse || na.condition) return std::nullopt;
  const QuantumDAG::Graph& g = dag.graph();
  for (std::uint32_t e = g.first_edge(a, QuantumDAG::Graph::kOut); e != kNoIndex;
       e = g.next_edge(e, QuantumDAG::Graph::kOut)) {
    if (g.edge_weight(e)->kind != WireKind::Qubit) continue;
    const std::uint32_t b = g.edge_target(e);
    if (dag.is_boundary(b)) continue;
    const DagNode& nb = *dag.node(b);
    if (nb.condition || nb.op.kind() != *inverse || nb.qubits != na.qubits) continue;
    bool touching = true;
    for (std::size_t i = 0; touching && na.qubits.size() > 1 && i < na.qubits.size(); ++i) {
      touching = qubit_target(dag, a, na.qubits[i]) == b;
    }
    if (touching) return b;
  }
  return std::nullopt;
}

// Bridges the pair's neighbours qubit by qubit, then removes a and b. Appends the nodes
// before the pair (whose next gate changed) to `touched`.
void cancel(QuantumDAG& dag, std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t>& touched) {
  const std::vector<std::uint64_t> qubits = dag.node(a)->qubits;
  for (const std::uint64_t q : qubits) {
    const std::optional<std::uint32_t> p = qubit_source(dag, a, q);
    const std::optional<std::uint32_t> s = qubit_target(dag, b, q);
    KQ_CHECK(p && s, "Gate must have input and output for all qubits");
    dag.add_wire(*p, *s, Wire::qubit(q));
    touched.push_back(*p);
  }
  dag.remove_node(a);
  dag.remove_node(b);
}

}  // namespace

PassResult GateCancellationPass::run(QuantumDAG& dag) const {
  // A sweep can only find a new pair at a node whose next gate changed in the sweep
  // before, and pairs found in one sweep never depend on each other's order except along
  // a wire, so visiting just those nodes in topological order repeats the full sweep.
  const bool ascending = indices_follow_wires(dag);
  std::vector<std::uint32_t> visit = dag.topological_order();
  while (!visit.empty()) {
    std::vector<std::uint32_t> touched;
    for (const std::uint32_t a : visit) {
      if (dag.node(a) == nullptr) continue;
      if (const std::optional<std::uint32_t> b = partner(dag, a)) cancel(dag, a, *b, touched);
    }
    std::erase_if(touched, [&](std::uint32_t n) { return dag.node(n) == nullptr || dag.is_boundary(n); });
    visit = touched.empty() ? std::vector<std::uint32_t>{} : in_sweep_order(dag, std::move(touched), ascending);
  }
  return {};
}

}  // namespace kq::compiler
