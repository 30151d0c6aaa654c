#include "kq/compiler/commutative_cancellation_pass.h"

#include <cmath>
#include <numbers>

#include "kq/compiler/inverse_pairs.h"
#include "kq/compiler/sweep_order.h"
#include "kq/compiler/wire_walk.h"
#include "kq/ir/circuit/commutation.h"

namespace kq::compiler {

namespace {

bool is_numeric_rotation(const DagNode& n) {
  const OpKind k = n.op.kind();
  return (k == OpKind::Rx || k == OpKind::Rz) && n.op.params()[0].is_const().has_value();
}

// Whether `n` can cancel with anything at all; other gates' scans could mark nothing.
bool may_cancel(const DagNode& n) {
  return !n.condition && (inverse_kind(n.op.kind()).has_value() || is_numeric_rotation(n));
}

// The later gate that cancels `a`, found by walking a's wires in topological order
// (`pos` gives each node's place), or none.
std::optional<std::uint32_t> scan(const QuantumDAG& dag, std::uint32_t a, const std::vector<bool>& marked,
                                  const std::vector<std::uint32_t>& pos) {
  const DagNode& na = *dag.node(a);
  std::vector<std::optional<std::uint32_t>> cursor;
  cursor.reserve(na.qubits.size());
  for (const std::uint64_t q : na.qubits) cursor.push_back(qubit_target(dag, a, q));
  while (true) {
    std::optional<std::uint32_t> b;
    for (auto& c : cursor) {
      if (c && dag.is_boundary(*c)) c.reset();
      if (c && (!b || pos[*c] < pos[*b])) b = c;
    }
    if (!b) return std::nullopt;
    for (std::size_t i = 0; i < cursor.size(); ++i) {
      if (cursor[i] == b) cursor[i] = qubit_target(dag, *b, na.qubits[i]);
    }
    if (marked[*b]) continue;
    const DagNode& nb = *dag.node(*b);
    if (nb.condition) return std::nullopt;
    if (nb.qubits == na.qubits && commutative_cancels(na, nb)) return b;
    if (!operations_commute(na.op, na.qubits, nb.op, nb.qubits)) return std::nullopt;
  }
}

// Bridges each qubit of `n` from its previous to its next node, then removes it.
void remove_bridged(QuantumDAG& dag, std::uint32_t n) {
  const std::vector<std::uint64_t> qubits = dag.node(n)->qubits;
  for (const std::uint64_t q : qubits) {
    const std::optional<std::uint32_t> p = qubit_source(dag, n, q);
    const std::optional<std::uint32_t> s = qubit_target(dag, n, q);
    if (p && s) dag.add_wire(*p, *s, Wire::qubit(q));
  }
  dag.remove_node(n);
}

}  // namespace

bool commutative_cancels(const DagNode& a, const DagNode& b) {
  if (a.condition || b.condition) return false;
  const OpKind ka = a.op.kind(), kb = b.op.kind();
  if (inverse_kind(ka) == kb) return true;
  if (ka != kb || !is_numeric_rotation(a) || !is_numeric_rotation(b)) return false;
  const double sum = *a.op.params()[0].is_const() + *b.op.params()[0].is_const();
  return std::abs(std::fmod(sum, 2.0 * std::numbers::pi)) < 1e-10;
}

PassResult CommutativeCancellationPass::run(QuantumDAG& dag) const {
  const bool ascending = indices_follow_wires(dag);
  while (true) {
    const std::uint32_t bound = dag.graph().node_bound();
    std::vector<std::uint32_t> order;
    if (ascending) {
      for (std::uint32_t n = 0; n < bound; ++n) {
        if (dag.node(n) != nullptr && !dag.is_boundary(n)) order.push_back(n);
      }
    } else {
      order = dag.topological_order();
    }
    std::vector<std::uint32_t> pos(bound, 0);
    for (std::uint32_t i = 0; i < order.size(); ++i) pos[order[i]] = i;
    std::vector<bool> marked(bound, false);
    std::vector<std::uint32_t> removal;
    for (const std::uint32_t a : order) {
      if (marked[a] || !may_cancel(*dag.node(a))) continue;
      if (const std::optional<std::uint32_t> b = scan(dag, a, marked, pos)) {
        marked[a] = marked[*b] = true;
        removal.push_back(a);
        removal.push_back(*b);
      }
    }
    if (removal.empty()) return {};
    for (const std::uint32_t n : removal) remove_bridged(dag, n);
  }
}

}  // namespace kq::compiler
