#pragma once
// Test-only helpers for the passes: circuits from gate lists and back, a dense reference
// unitary, seeded random circuits that give every pass work, and a node-for-node
// comparison of two graphs (indices, wire order and the order vacant slots are reused).
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/compiler/inverse_pairs.h"
#include "kq/compiler/pass.h"
#include "kq/compiler/sweep_order.h"
#include "kq/compiler/substitute_node.h"
#include "kq/ir/base/dense_embed.test.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler::test {

/// One gate of a test circuit.
struct G {
  OpType op;
  std::vector<std::uint64_t> qubits;
  friend bool operator==(const G&, const G&) = default;
  friend std::ostream& operator<<(std::ostream& os, const G& g) {
    os << g.op.debug_text() << " on [";
    for (std::size_t i = 0; i < g.qubits.size(); ++i) os << (i ? ", " : "") << g.qubits[i];
    return os << "]";
  }
};

inline OpType rot(OpKind k, ParamExpr angle) { return OpType(k, {std::move(angle)}); }
inline OpType u(double t, double p, double l) { return OpType(OpKind::U, {t, p, l}); }

inline QuantumDAG build(std::uint64_t n, const std::vector<G>& gates, std::uint64_t cbits = 0) {
  QuantumDAG dag(n, cbits);
  for (const G& g : gates) dag.add_op(g.op, g.qubits);
  return dag;
}

/// The operations in topological order.
inline std::vector<G> gates_of(const QuantumDAG& dag) {
  std::vector<G> out;
  for (const DagNode* n : dag.topological_ops()) out.push_back({n->op, n->qubits});
  return out;
}

/// Product of the gate matrices in topological order, each embedded by the reference.
inline Eigen::MatrixXcd dense_unitary(const QuantumDAG& dag) {
  const auto dim = static_cast<Eigen::Index>(std::uint64_t{1} << dag.n_qubits());
  Eigen::MatrixXcd total = Eigen::MatrixXcd::Identity(dim, dim);
  for (const DagNode* n : dag.topological_ops()) {
    total = kq::test::embed(n->op.matrix(), n->qubits, dag.n_qubits()) * total;
  }
  return total;
}

/// max |a − e^{iφ} b| over the entries, with φ taken at b's largest entry.
inline double distance_up_to_phase(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
  Eigen::Index r = 0, c = 0;
  b.cwiseAbs().maxCoeff(&r, &c);
  const std::complex<double> ratio = a(r, c) / b(r, c);
  const std::complex<double> phase = ratio / std::abs(ratio);
  return (a - phase * b).cwiseAbs().maxCoeff();
}

/// Random circuits over every one- and two-qubit kind, with runs of repeats, inverse pairs,
/// opposite rotations and nested inverse sequences mixed in so that every pass fires.
class RandomCircuits {
 public:
  explicit RandomCircuits(std::uint64_t seed) : rng_(seed) {}
  /// Draws only from the given kinds (every one- and two-qubit kind when empty).
  RandomCircuits(std::uint64_t seed, std::vector<OpKind> one, std::vector<OpKind> two)
      : rng_(seed), one_(std::move(one)), two_(std::move(two)) {}

  QuantumDAG make(std::uint64_t n, std::size_t n_gates) {
    std::vector<G> gates;
    while (gates.size() < n_gates) {
      const double roll = uniform(0.0, 1.0);
      if (gates.empty() || roll < 0.5) {
        gates.push_back(fresh(n));
      } else if (roll < 0.65) {
        gates.push_back(gates.back());  // a repeat
      } else if (roll < 0.8) {
        gates.push_back(undo(gates.back()));
      } else if (roll < 0.9) {
        gates.push_back(same_axis(gates.back()));
      } else {
        // A nested inverse sequence on one qubit (or pair).
        const G first = fresh(n);
        std::vector<G> inner{first};
        for (int k = 0; k < 3; ++k) inner.push_back(fresh_on(first.qubits));
        for (const G& g : inner) gates.push_back(g);
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) gates.push_back(undo(*it));
      }
    }
    return build(n, gates);
  }

  /// Re-creates about a third of the operation nodes under new indices (one-element
  /// substitutions reuse vacated slots last-in first-out) and deletes a few Id gates, so
  /// that indices no longer grow along the wires and small vacant slots wait for reuse.
  void scramble(QuantumDAG& dag) {
    for (const std::uint32_t n : dag.topological_order()) {
      const DagNode& node = *dag.node(n);
      if (node.op.kind() == OpKind::Id) {
        substitute_node(dag, n, {});
      } else if (uniform(0.0, 1.0) < 0.35) {
        substitute_node(dag, n, {{node.op, node.qubits}});
      }
    }
  }

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

 private:
  double angle() {
    static constexpr double kSpecial[] = {0.0, std::numbers::pi, -std::numbers::pi, std::numbers::pi / 2, 2 * std::numbers::pi};
    return below(5) == 0 ? kSpecial[below(5)] : uniform(-4.0, 4.0);
  }

  G fresh(std::uint64_t n) {
    const bool pair = n > 1 && below(3) == 0;
    std::vector<std::uint64_t> qs{below(n)};
    if (pair) {
      std::uint64_t b = below(n - 1);
      qs.push_back(b >= qs[0] ? b + 1 : b);
    }
    return fresh_on(qs);
  }

  G fresh_on(const std::vector<std::uint64_t>& qs) {
    static constexpr OpKind kOne[] = {OpKind::H,  OpKind::X,    OpKind::Y,  OpKind::Z,  OpKind::S,  OpKind::Sdg,
                                      OpKind::T,  OpKind::Tdg,  OpKind::SX, OpKind::SXdg, OpKind::Id, OpKind::Rx,
                                      OpKind::Ry, OpKind::Rz,   OpKind::R1, OpKind::U,  OpKind::P};
    static constexpr OpKind kTwo[] = {OpKind::CNOT, OpKind::CZ,  OpKind::CY,  OpKind::SWAP, OpKind::ISWAP,
                                      OpKind::ECR,  OpKind::Rzz, OpKind::Rxx, OpKind::Ryy,  OpKind::CRx,
                                      OpKind::CRz,  OpKind::CP,  OpKind::Cu};
    OpKind k;
    if (qs.size() == 1) {
      k = one_.empty() ? kOne[below(std::size(kOne))] : one_[below(one_.size())];
    } else {
      k = two_.empty() ? kTwo[below(std::size(kTwo))] : two_[below(two_.size())];
    }
    if (k == OpKind::U || k == OpKind::Cu) return {OpType(k, {angle(), angle(), angle()}), qs};
    if (gate_takes_angle(k)) return {rot(k, angle()), qs};
    return {OpType(k), qs};
  }

  static bool gate_takes_angle(OpKind k) {
    switch (k) {
      case OpKind::Rx: case OpKind::Ry: case OpKind::Rz: case OpKind::R1: case OpKind::P: case OpKind::Rzz:
      case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP:
        return true;
      default:
        return false;
    }
  }

  // The gate's inverse where the passes can see it, else a repeat.
  G undo(const G& g) {
    if (const std::optional<OpKind> inv = inverse_kind(g.op.kind())) return {OpType(*inv), g.qubits};
    if (g.op.params().size() == 1) return {rot(g.op.kind(), -g.op.params()[0].value()), g.qubits};
    return g;
  }

  // A rotation about the same axis with another angle (or an angle that sums to 2π).
  G same_axis(const G& g) {
    if (g.op.params().size() != 1) return fresh_on(g.qubits);
    const double a = g.op.params()[0].value();
    return {rot(g.op.kind(), below(2) == 0 ? 2 * std::numbers::pi - a : angle()), g.qubits};
  }

  std::mt19937_64 rng_;
  std::vector<OpKind> one_, two_;
};

/// Expects `a` and `b` to be the same graph: every node slot (operation, template, qubits,
/// condition, classical bits), every edge slot, each node's wire lists in order, the order
/// in which vacant slots are handed out, the registry and the classical-bit record.
inline void expect_same_graph(const QuantumDAG& a, const QuantumDAG& b) {
  const QuantumDAG::Graph& ga = a.graph();
  const QuantumDAG::Graph& gb = b.graph();
  ASSERT_EQ(ga.node_bound(), gb.node_bound());
  ASSERT_EQ(ga.edge_bound(), gb.edge_bound());
  for (std::uint32_t n = 0; n < ga.node_bound(); ++n) {
    const DagNode* x = a.node(n);
    const DagNode* y = b.node(n);
    ASSERT_EQ(x == nullptr, y == nullptr) << "node " << n;
    if (x == nullptr) continue;
    EXPECT_EQ(x->op, y->op) << "node " << n << ": " << x->op.debug_text() << " vs " << y->op.debug_text();
    EXPECT_EQ(x->template_op, y->template_op) << "node " << n;
    EXPECT_EQ(x->qubits, y->qubits) << "node " << n;
    EXPECT_EQ(x->condition, y->condition) << "node " << n;
    EXPECT_EQ(x->clbits, y->clbits) << "node " << n;
    EXPECT_EQ(ga.edges(n, QuantumDAG::Graph::kOut), gb.edges(n, QuantumDAG::Graph::kOut)) << "node " << n;
    EXPECT_EQ(ga.edges(n, QuantumDAG::Graph::kIn), gb.edges(n, QuantumDAG::Graph::kIn)) << "node " << n;
  }
  for (std::uint32_t e = 0; e < ga.edge_bound(); ++e) {
    ASSERT_EQ(ga.contains_edge(e), gb.contains_edge(e)) << "edge " << e;
    if (!ga.contains_edge(e)) continue;
    EXPECT_EQ(ga.edge_source(e), gb.edge_source(e)) << "edge " << e;
    EXPECT_EQ(ga.edge_target(e), gb.edge_target(e)) << "edge " << e;
    EXPECT_EQ(*ga.edge_weight(e), *gb.edge_weight(e)) << "edge " << e;
  }
  // Vacant slots are handed out in the same order.
  QuantumDAG ca = a.clone(), cb = b.clone();
  const std::uint32_t vacant = ga.node_bound() - ga.node_count();
  const std::uint64_t q[1] = {0};
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i <= vacant; ++i) {
    last = ca.add_node(DagNode(OpKind::H, q));
    EXPECT_EQ(last, cb.add_node(DagNode(OpKind::H, q))) << "node reuse " << i;
  }
  for (std::uint32_t i = 0; i <= ga.edge_bound() - ga.edge_count(); ++i) {
    EXPECT_EQ(ca.add_wire(last, last, Wire::qubit(0)), cb.add_wire(last, last, Wire::qubit(0))) << "edge reuse " << i;
  }
  EXPECT_EQ(a.params().ids(), b.params().ids());
  EXPECT_EQ(a.cbit_last(), b.cbit_last());
}

/// One worked example: a circuit and the gates the pass leaves, in topological order.
struct RewriteCase {
  const char* name;
  std::uint64_t n_qubits;
  std::vector<G> in;
  std::vector<G> out;
};

inline void expect_rewrites(const Pass& pass, const std::vector<RewriteCase>& cases) {
  for (const RewriteCase& c : cases) {
    QuantumDAG dag = build(c.n_qubits, c.in);
    ASSERT_TRUE(pass.run(dag).has_value()) << c.name;
    EXPECT_EQ(gates_of(dag), c.out) << c.name;
  }
}

/// Runs `pass` alone on seeded random circuits of 2 to 5 qubits (half of them with
/// scrambled indices) and expects each circuit's unitary kept up to a global phase.
inline void expect_pass_keeps_unitary(const Pass& pass, std::uint64_t seed, int rounds = 40) {
  RandomCircuits gen(seed);
  for (int r = 0; r < rounds; ++r) {
    const std::uint64_t n = 2 + static_cast<std::uint64_t>(r % 4);
    QuantumDAG dag = gen.make(n, 30 + gen.below(30));
    if (r % 2 == 1) gen.scramble(dag);
    const Eigen::MatrixXcd before = dense_unitary(dag);
    ASSERT_TRUE(pass.run(dag).has_value());
    EXPECT_LT(distance_up_to_phase(dense_unitary(dag), before), 1e-10) << pass.name() << " round " << r;
  }
}

/// Runs `pass` and the step-by-step `oracle` on copies of the same random circuits from `gen`
/// (scrambled indices on every other one) and expects identical graphs.
template <typename Oracle>
void expect_pass_matches_oracle(const Pass& pass, Oracle oracle, RandomCircuits gen, int rounds = 60) {
  int changed = 0, scrambled = 0;
  for (int r = 0; r < rounds; ++r) {
    QuantumDAG dag = gen.make(2 + static_cast<std::uint64_t>(r % 6), 20 + gen.below(80));
    if (r % 2 == 1) gen.scramble(dag);
    scrambled += indices_follow_wires(dag) ? 0 : 1;
    const std::uint64_t gates_before = dag.gate_count();
    QuantumDAG fast = dag.clone();
    ASSERT_TRUE(pass.run(fast).has_value());
    oracle(dag);
    SCOPED_TRACE(::testing::Message() << pass.name() << " round " << r);
    expect_same_graph(fast, dag);
    if (fast.gate_count() != gates_before) ++changed;
  }
  EXPECT_GT(changed, rounds / 2) << "the circuits gave the pass too little to do";
  EXPECT_GT(scrambled, rounds / 4) << "too few circuits with indices out of wire order";
}

}  // namespace kq::compiler::test
