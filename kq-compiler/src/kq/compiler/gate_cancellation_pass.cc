#include "kq/compiler/gate_cancellation_pass.h"

#include <algorithm>

#include "kq/compiler/inverse_pairs.h"
#include "kq/compiler/resumable_order.h"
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

// Bridges the pair's neighbours qubit by qubit, then removes a and b, telling `order` of
// every edit. The order of the next sweep agrees with the order taken so far up to the
// first removed gate, and, on each qubit, up to the first gate after the bridged
// predecessor with an index above the successor's (which may now be ready that early;
// wire ends lead nowhere); it is stepped back to there. Appends the nodes before the pair
// (whose next gate changed) to `touched`.
void cancel(QuantumDAG& dag, ResumableOrder& order, std::uint32_t a, std::uint32_t b,
            std::vector<std::uint32_t>& touched) {
  const std::vector<std::uint64_t> qubits = dag.node(a)->qubits;
  std::vector<std::uint32_t> pred, succ;
  for (const std::uint64_t q : qubits) {
    const std::optional<std::uint32_t> p = qubit_source(dag, a, q);
    const std::optional<std::uint32_t> s = qubit_target(dag, b, q);
    KQ_CHECK(p && s, "Gate must have input and output for all qubits");
    pred.push_back(*p);
    succ.push_back(*s);
  }
  std::optional<std::uint32_t> from;
  const auto earliest = [&](std::uint32_t n) {
    if (order.taken(n) && (!from || order.place(n) < order.place(*from))) from = n;
  };
  earliest(a);
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    if (!order.taken(pred[i]) || dag.is_boundary(succ[i])) continue;
    if (const std::optional<std::uint32_t> x = order.first_taken_above(pred[i], succ[i])) earliest(*x);
  }
  if (from) order.rewind_before(*from);
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    order.wire_added(pred[i], succ[i]);
    dag.add_wire(pred[i], succ[i], Wire::qubit(qubits[i]));
    touched.push_back(pred[i]);
  }
  order.node_removing(a);
  dag.remove_node(a);
  order.node_removing(b);
  dag.remove_node(b);
  for (const std::uint32_t s : succ) order.settle(s);
}

}  // namespace

PassResult GateCancellationPass::run(QuantumDAG& dag) const {
  // A sweep can only find a new pair at a node whose next gate changed in the sweep
  // before, and pairs found in one sweep depend on each other only along a wire, so
  // visiting just those nodes in topological order repeats the full sweep. The order is
  // taken again only from where a sweep's edits can change it.
  ResumableOrder order(dag);
  std::vector<std::uint32_t> visit;
  while (const std::optional<std::uint32_t> n = order.next()) {
    if (!dag.is_boundary(*n)) visit.push_back(*n);
  }
  std::vector<bool> wanted;
  InterruptPoll poll(kPassPollStride);
  while (!visit.empty()) {
    std::vector<std::uint32_t> touched;
    for (const std::uint32_t a : visit) {
      if (poll.stop()) return pass_interrupted();
      if (dag.node(a) == nullptr) continue;
      const std::optional<std::uint32_t> b = partner(dag, a);
      if (b) cancel(dag, order, a, *b, touched);
    }
    // The next sweep visits the touched nodes in the new order: those already taken in
    // their places, then the rest as the order goes on.
    wanted.assign(dag.graph().node_bound(), false);
    std::size_t missing = 0;
    visit.clear();
    for (const std::uint32_t n : touched) {
      if (dag.node(n) == nullptr || dag.is_boundary(n) || wanted[n]) continue;
      wanted[n] = true;
      if (order.taken(n)) {
        visit.push_back(n);
      } else {
        ++missing;
      }
    }
    std::sort(visit.begin(), visit.end(), [&](std::uint32_t x, std::uint32_t y) { return order.place(x) < order.place(y); });
    while (missing > 0) {
      const std::optional<std::uint32_t> n = order.next();
      KQ_CHECK(n.has_value(), "DAG must be acyclic");
      if (wanted[*n]) {
        visit.push_back(*n);
        --missing;
      }
    }
  }
  return {};
}

}  // namespace kq::compiler
