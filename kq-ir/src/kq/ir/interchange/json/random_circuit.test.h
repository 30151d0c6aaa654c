/*
 * Builds seeded random circuits for tests. Every draw comes from one mt19937_64 seeded in the
 * constructor, so the same seed and the same calls give the same circuit. make asks add_one n_ops
 * times, may then set a name and a backend, and always sets an optimization level. add_one chooses
 * between a measurement, a random matrix, a Custom operation and a catalogue gate, and some draws
 * add nothing. Parameters come from operand as small random trees of numbers, symbols and
 * operators.
 */
#pragma once
// Test-only: seeded random circuits of every kind, with conditions, symbols, expression
// trees, Custom operations, Unitary matrices and metadata.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::json::test {

class CircuitMaker {
 public:
  explicit CircuitMaker(std::uint64_t seed) : rng_(seed) {}

  // n_ops counts draws, not operations; the names include an empty one, escapes and multibyte
  // UTF-8.
  QuantumDAG make(std::uint64_t n_qubits, std::uint64_t n_cbits, int n_ops) {
    QuantumDAG dag(n_qubits, n_cbits);
    for (int i = 0; i < n_ops; ++i) add_one(dag);
    if (coin()) dag.set_name(pick<std::string>({"bell", "", "q\"\\\n\x01 \xc3\xa9", "\xe6\xbc\xa2"}));
    if (coin()) dag.set_target_backend(pick<std::string>({"cpu", "statevector"}));
    dag.set_optimization_level(static_cast<std::uint8_t>(below(256)));
    return dag;
  }

  /// A finite double: small angles mostly, sometimes any bit pattern.
  double number() {
    // One draw in four takes any finite bit pattern, redrawn until finite; the rest are uniform in
    // [-7, 7).
    if (below(4) == 0) {
      double x = 0.0;
      do {
        const std::uint64_t bits = rng_();
        std::memcpy(&x, &bits, sizeof x);
      } while (!std::isfinite(x));
      return x;
    }
    return std::uniform_real_distribution<double>(-7.0, 7.0)(rng_);
  }

  /// A parameter whose written value is finite (a non-finite one is written null, which
  /// no reader takes).
  ParamExpr param() {
    // A constant whose value is not finite is replaced by a fresh finite number.
    ParamExpr p = operand(0);
    const std::optional<double> v = p.is_const();
    return v && !std::isfinite(*v) ? ParamExpr(number()) : p;
  }

  ParamExpr operand(int depth) {
    // Up to depth 2 the choice is a number, a symbol or, three times in five, a tree; deeper down
    // only leaves are drawn, so at most three operator levels nest. ExprOp values up to Div take
    // two operands, the rest one.
    switch (below(depth > 2 ? 2 : 5)) {
      case 0: return ParamExpr(number());
      case 1: return ParamExpr::variable(pick<std::string>({"theta", "phi", "a b", "\xce\xbb"}), 0);
      default: {
        const auto op = static_cast<ExprOp>(below(8));
        if (op <= ExprOp::Div) return ParamExpr(ExprNode::binary(op, operand(depth + 1), operand(depth + 1)));
        return ParamExpr(ExprNode::unary(op, operand(depth + 1)));
      }
    }
  }

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool coin() { return below(2) == 0; }
  template <class T>
  T pick(std::initializer_list<T> xs) {
    return *(xs.begin() + below(xs.size()));
  }

 private:
  // Shuffles all qubit indices and keeps the first k, giving k distinct qubits in random order; k
  // must not exceed n_qubits.
  std::vector<std::uint64_t> distinct(std::uint64_t n_qubits, std::uint64_t k) {
    std::vector<std::uint64_t> all(n_qubits);
    for (std::uint64_t q = 0; q < n_qubits; ++q) all[q] = q;
    std::shuffle(all.begin(), all.end(), rng_);
    all.resize(k);
    return all;
  }

  // Choice 0 measures when there are classical bits and otherwise falls through to the catalogue;
  // 1 places a random 2x2 or 4x4 matrix on one or two distinct qubits; 2 adds a Custom operation
  // whose names include catalogue names and a quote.
  void add_one(QuantumDAG& dag) {
    const std::uint64_t n = dag.n_qubits();
    const std::uint64_t choice = below(10);
    if (choice == 0 && dag.n_cbits() > 0) {
      dag.add_measure(below(n), below(dag.n_cbits()));
      return;
    }
    if (choice == 1) {
      const std::uint64_t k = 1 + below(std::min<std::uint64_t>(n, 2));
      Matrix m(1 << k, 1 << k);
      for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (Eigen::Index c = 0; c < m.cols(); ++c) m(r, c) = Complex(number(), number());
      }
      dag.add_op(OpType::unitary(std::move(m)), distinct(n, k));
      return;
    }
    if (choice == 2) {
      std::vector<ParamExpr> ps;
      for (std::uint64_t i = below(3); i > 0; --i) ps.push_back(param());
      dag.add_op(OpType::custom(pick<std::string>({"my_gate", "h", "Input", "UNITARY", "x\"y"}), std::move(ps)),
                 distinct(n, below(n + 1)));
      return;
    }
    const GateInfo& g = gate_catalogue()[below(kOpKindCount)];
    if (g.kind == OpKind::Input || g.kind == OpKind::Output || g.kind == OpKind::Custom ||
        g.kind == OpKind::Unitary || g.arity > n) {
      return;
    }
    const std::uint64_t k = g.fixed_arity ? g.arity : below(n + 1);
    std::vector<ParamExpr> ps;
    for (int i = 0; i < g.n_params; ++i) ps.push_back(param());
    OpType op = g.n_params == 0 ? OpType(g.kind) : OpType(g.kind, std::move(ps));
    if (dag.n_cbits() > 0 && below(4) == 0) {
      dag.add_gate_cond(std::move(op), distinct(n, k), below(dag.n_cbits()), below(3));
    } else {
      dag.add_op(std::move(op), distinct(n, k));
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace kq::json::test
