/*
 * Gives reference versions of gate cancellation, commutative cancellation and rotation merging
 * that recompute the topological order instead of tracking changes, so tests can compare the fast
 * passes with them graph for graph. Every change is made with add_wire and remove_node on the DAG
 * itself. Each function loops until a full sweep changes nothing.
 */
#pragma once
// Test-only oracles: the sweeping passes transcribed step by step, one full topological
// order per sweep (RotationMerging: per change), with no shortcut. The fast passes must
// leave exactly the graphs these leave.
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "kq/compiler/commutative_cancellation_pass.h"
#include "kq/compiler/inverse_pairs.h"
#include "kq/ir/circuit/commutation.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler::test {

namespace literal {

// Returns the node at the far end of the first wire on qubit q, or nullopt when no such wire is
// listed.
inline std::optional<std::uint32_t> first_qubit_wire(const std::vector<WireRef>& wires, std::uint64_t q) {
  for (const WireRef& w : wires) {
    if (w.wire == Wire::qubit(q)) return w.other;
  }
  return std::nullopt;
}

// This requires that a has an incoming wire and b an outgoing wire on each of a's qubits, because
// both optionals are dereferenced without a check.
inline void bridge_and_remove_pair(QuantumDAG& dag, std::uint32_t a, std::uint32_t b) {
  const std::vector<std::uint64_t> qubits = dag.node(a)->qubits;
  for (const std::uint64_t q : qubits) {
    const std::uint32_t p = *first_qubit_wire(dag.incoming_wires(a), q);
    const std::uint32_t s = *first_qubit_wire(dag.outgoing_wires(b), q);
    dag.add_wire(p, s, Wire::qubit(q));
  }
  dag.remove_node(a);
  dag.remove_node(b);
}

}  // namespace literal

inline void literal_gate_cancellation(QuantumDAG& dag) {
  bool changed = true;
  while (changed) {
    changed = false;
    std::set<std::uint32_t> removed;
    // The order is computed once per sweep, so nodes removed earlier in the sweep are skipped
    // through the removed set.
    for (const std::uint32_t a : dag.topological_order()) {
      if (dag.node(a) == nullptr || removed.contains(a)) continue;
      const DagNode na = *dag.node(a);
      for (const WireRef& w : dag.outgoing_wires(a)) {
        if (w.wire.kind == WireKind::Classical) continue;
        const std::uint32_t b = w.other;
        if (dag.is_boundary(b) || removed.contains(b)) continue;
        const DagNode& nb = *dag.node(b);
        // The qubit lists must match in order, so CNOT(0,1) followed by CNOT(1,0) never cancels,
        // while S followed by Sdg does.
        if (nb.qubits != na.qubits || inverse_kind(na.op.kind()) != nb.op.kind()) continue;
        if (na.condition || nb.condition) continue;
        bool touching = true;
        // A multi-qubit a must be followed directly by b on every qubit; a one-qubit a already is,
        // since this wire leads to b.
        if (na.qubits.size() > 1) {
          for (const std::uint64_t q : na.qubits) {
            touching = touching && literal::first_qubit_wire(dag.outgoing_wires(a), q) == b;
          }
        }
        if (!touching) continue;
        literal::bridge_and_remove_pair(dag, a, b);
        removed.insert(a);
        removed.insert(b);
        changed = true;
        // The wires of a changed, so the search from a stops and the sweep moves on.
        break;
      }
    }
  }
}

inline void literal_commutative_cancellation(QuantumDAG& dag) {
  while (true) {
    // Each round marks pairs against one fresh order, removes all of them, and starts again until
    // a round finds none.
    const std::vector<std::uint32_t> order = dag.topological_order();
    std::set<std::uint32_t> marked;
    std::vector<std::uint32_t> removal;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint32_t a = order[i];
      if (marked.contains(a) || dag.node(a) == nullptr) continue;
      const DagNode& na = *dag.node(a);
      const OpKind ka = na.op.kind();
      if (ka == OpKind::Measure || ka == OpKind::MeasureAll || ka == OpKind::Barrier || na.condition) continue;
      // The scan goes forward from a, skipping nodes on other qubits. The first node sharing a
      // qubit either cancels with a, or must be unconditioned and commute with a for the scan to
      // go on.
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        const std::uint32_t b = order[j];
        if (marked.contains(b) || dag.node(b) == nullptr) continue;
        const DagNode& nb = *dag.node(b);
        bool shares = false;
        for (const std::uint64_t q : na.qubits) shares = shares || std::find(nb.qubits.begin(), nb.qubits.end(), q) != nb.qubits.end();
        if (!shares) continue;
        if (nb.qubits == na.qubits && commutative_cancels(na, nb)) {
          marked.insert(a);
          marked.insert(b);
          removal.push_back(a);
          removal.push_back(b);
          break;
        }
        if (nb.condition || !operations_commute(na.op, na.qubits, nb.op, nb.qubits)) break;
      }
    }
    if (removal.empty()) return;
    for (const std::uint32_t n : removal) {
      const std::vector<std::uint64_t> qubits = dag.node(n)->qubits;
      for (const std::uint64_t q : qubits) {
        const auto p = literal::first_qubit_wire(dag.incoming_wires(n), q);
        const auto s = literal::first_qubit_wire(dag.outgoing_wires(n), q);
        // The wire is bridged only when both ends exist in the current graph.
        if (p && s) dag.add_wire(*p, *s, Wire::qubit(q));
      }
      dag.remove_node(n);
    }
  }
}

inline void literal_rotation_merging(QuantumDAG& dag) {
  constexpr double kPi = std::numbers::pi;
  bool changed = true;
  // Merges a single pair per sweep, then recomputes the order.
  while (changed) {
    changed = false;
    for (const std::uint32_t a : dag.topological_order()) {
      if (dag.node(a) == nullptr) continue;
      const DagNode na = *dag.node(a);
      const OpKind k = na.op.kind();
      if ((k != OpKind::Rx && k != OpKind::Ry && k != OpKind::Rz) || na.qubits.size() != 1 || na.condition) continue;
      const std::uint64_t q = na.qubits[0];
      const auto b = literal::first_qubit_wire(dag.outgoing_wires(a), q);
      if (!b || dag.is_boundary(*b)) continue;
      const DagNode nb = *dag.node(*b);
      if (nb.qubits != std::vector<std::uint64_t>{q} || nb.op.kind() != k || nb.condition) continue;
      const auto alpha = na.op.params()[0].is_const();
      const auto beta = nb.op.params()[0].is_const();
      if (!alpha || !beta) continue;
      // fmod keeps the sign of its dividend, and the wrap brings the sum into [-pi, pi]. For
      // example 2.0 + 2.0 = 4.0 becomes 4.0 - 2*pi ≈ -2.283, and -4.0 becomes ≈ 2.283.
      double x = std::fmod(*alpha + *beta, 2 * kPi);
      if (x > kPi) {
        x -= 2 * kPi;
      } else if (x < -kPi) {
        x += 2 * kPi;
      }
      const std::uint32_t p = *literal::first_qubit_wire(dag.incoming_wires(a), q);
      const std::uint32_t s = *literal::first_qubit_wire(dag.outgoing_wires(*b), q);
      // A sum within 1e-12 of zero removes both rotations and joins their neighbours directly.
      if (std::abs(x) < 1e-12) {
        dag.add_wire(p, s, Wire::qubit(q));
      } else {
        const OpType merged(k, {x});
        // A pair whose sum wraps back to a's own angle, for example 1.0 and 2*pi, is left
        // unmerged.
        if (merged == na.op) continue;
        const std::uint64_t qs[1] = {q};
        const std::uint32_t m = dag.add_node(DagNode(merged, qs));
        dag.add_wire(p, m, Wire::qubit(q));
        dag.add_wire(m, s, Wire::qubit(q));
      }
      dag.remove_node(a);
      dag.remove_node(*b);
      changed = true;
      break;
    }
  }
}

}  // namespace kq::compiler::test
