#include "kq/compiler/rotation_merging_pass.h"

#include <cmath>
#include <numbers>

#include "kq/compiler/resumable_order.h"
#include "kq/compiler/wire_walk.h"
#include "kq/ir/base/failure.h"

namespace kq::compiler {

namespace {

// A change the walk makes at rotation `a`: its partner `b` on qubit `q` and the merged
// rotation, or none when the pair vanishes.
struct Merge {
  std::uint32_t b;
  std::uint64_t q;
  std::optional<OpType> merged;
};

std::optional<Merge> merge_at(const QuantumDAG& dag, std::uint32_t a) {
  const DagNode& na = *dag.node(a);
  const OpKind kind = na.op.kind();
  if ((kind != OpKind::Rx && kind != OpKind::Ry && kind != OpKind::Rz) || na.qubits.size() != 1 || na.condition) {
    return std::nullopt;
  }
  const std::uint64_t q = na.qubits[0];
  const std::optional<std::uint32_t> b = qubit_target(dag, a, q);
  if (!b || dag.is_boundary(*b)) return std::nullopt;
  const DagNode& nb = *dag.node(*b);
  if (nb.qubits.size() != 1 || nb.qubits[0] != q || nb.op.kind() != kind || nb.condition) return std::nullopt;
  const std::optional<double> alpha = na.op.params()[0].is_const();
  const std::optional<double> beta = nb.op.params()[0].is_const();
  if (!alpha || !beta) return std::nullopt;
  constexpr double kPi = std::numbers::pi;
  double x = std::fmod(*alpha + *beta, 2.0 * kPi);
  if (x > kPi) {
    x -= 2.0 * kPi;
  } else if (x < -kPi) {
    x += 2.0 * kPi;
  }
  if (std::abs(x) < 1e-12) return Merge{*b, q, std::nullopt};
  OpType merged(kind, {ParamExpr(x)});
  if (merged == na.op) return std::nullopt;
  return Merge{*b, q, std::move(merged)};
}

}  // namespace

PassResult RotationMergingPass::run(QuantumDAG& dag) const {
  ResumableOrder order(dag);
  std::optional<std::uint32_t> again;  // the node before the last change, to be looked at anew
  InterruptPoll poll(kPassPollStride);
  while (true) {
    if (poll.stop()) return pass_interrupted();
    std::optional<std::uint32_t> a = again ? again : order.next();
    again.reset();
    if (!a) return {};
    if (dag.is_boundary(*a)) continue;
    std::optional<Merge> m = merge_at(dag, *a);
    if (!m) continue;
    const std::optional<std::uint32_t> p = qubit_source(dag, *a, m->q);
    const std::optional<std::uint32_t> s = qubit_target(dag, m->b, m->q);
    KQ_CHECK(p && s, "Gate must have input and output for all qubits");
    // The fresh order agrees with the old one up to p, and after p for as long as the old
    // order took nodes with smaller indices than the node the change makes ready (the
    // merged rotation, or the next gate when the pair vanishes); only from there on is
    // the order taken again.
    std::optional<std::uint32_t> fresh;
    std::optional<std::uint32_t> bound;
    if (m->merged) {
      const std::uint64_t qs[1] = {m->q};
      fresh = dag.add_node(DagNode(std::move(*m->merged), qs));
      order.node_added(*fresh);
      order.wire_added(*p, *fresh);
      dag.add_wire(*p, *fresh, Wire::qubit(m->q));
      order.wire_added(*fresh, *s);
      dag.add_wire(*fresh, *s, Wire::qubit(m->q));
      bound = *fresh;
    } else {
      order.wire_added(*p, *s);
      dag.add_wire(*p, *s, Wire::qubit(m->q));
      if (!dag.is_boundary(*s)) bound = *s;  // an Output node leads nowhere
    }
    std::uint32_t from = *a;
    if (bound) {
      const std::optional<std::uint32_t> x = order.first_taken_above(*p, *bound);
      if (x && order.place(*x) < order.place(*a)) from = *x;
    }
    order.rewind_before(from);
    order.node_removing(*a);
    dag.remove_node(*a);
    order.node_removing(m->b);
    dag.remove_node(m->b);
    if (fresh) order.settle(*fresh);
    order.settle(*s);
    again = *p;
  }
}

}  // namespace kq::compiler
