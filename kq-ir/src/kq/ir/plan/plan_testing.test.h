#pragma once
// Test helpers of the planner and the engines above it: scoped settings and worker counts, a
// small dense reference simulator written independently of the engines, and seeded and
// worked circuits.
#include <complex>
#include <expected>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/QR>
#include <gtest/gtest.h>

#include "kq/ir/base/scoped_env.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::testing {

using cd = std::complex<double>;

using kq::test::ScopedWorkers;

/// The value of a call that should succeed; otherwise the test fails with the error's
/// message and gets an empty value.
template <typename T, typename E>
T expect_value(std::expected<T, E> r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? std::move(*r) : T{};
}

/// Every setting read on each call (those of the planner and the executors of a run), unset
/// for one scope.
inline ScopedEnv clean_env() {
  ScopedEnv env;
  for (const settings::Setting& s : settings::kSettings) {
    if (s.when == settings::When::EveryCall) env.set(std::string(s.name).c_str(), std::nullopt);
  }
  return env;
}

/// Applies `m` (side 2^k, first listed qubit = most significant local bit) by the
/// definition: new[i] = sum over c of M(local(i), c) * old[i with the gate bits set to c].
inline std::vector<cd> reference_apply(const std::vector<cd>& state, const std::vector<std::uint64_t>& qubits,
                                       const Matrix& m) {
  const std::size_t k = qubits.size();
  std::vector<cd> out(state.size());
  for (std::uint64_t i = 0; i < state.size(); ++i) {
    std::uint64_t row = 0, cleared = i;
    for (std::size_t t = 0; t < k; ++t) {
      row = row * 2 + ((i >> qubits[t]) & 1);
      cleared &= ~(std::uint64_t{1} << qubits[t]);
    }
    cd sum = 0;
    for (std::uint64_t c = 0; c < (std::uint64_t{1} << k); ++c) {
      std::uint64_t j = cleared;
      for (std::size_t t = 0; t < k; ++t) {
        if ((c >> (k - 1 - t)) & 1) j |= std::uint64_t{1} << qubits[t];
      }
      sum += m(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(c)) * state[j];
    }
    out[i] = sum;
  }
  return out;
}

/// Final state of a circuit whose measurements are terminal and whose resets come first:
/// every other operation's matrix applied in topological order.
inline std::vector<cd> reference_simulate(const QuantumDAG& dag) {
  std::vector<cd> state(std::size_t{1} << dag.n_qubits(), cd(0));
  state[0] = 1;
  for (const DagNode* node : dag.topological_ops()) {
    switch (node->op.kind()) {
      case OpKind::Measure:
      case OpKind::MeasureAll:
      case OpKind::Barrier:
      case OpKind::Reset:
        continue;
      default:
        if (node->qubits.empty()) continue;
        state = reference_apply(state, node->qubits, node->op.matrix());
    }
  }
  return state;
}

/// A Haar-ish random unitary of side d (QR of a Gaussian matrix).
inline Matrix random_unitary(std::mt19937_64& rng, Eigen::Index d) {
  std::normal_distribution<double> g;
  Matrix a(d, d);
  for (Eigen::Index r = 0; r < d; ++r) {
    for (Eigen::Index c = 0; c < d; ++c) a(r, c) = cd(g(rng), g(rng));
  }
  return Eigen::HouseholderQR<Matrix>(a).householderQ();
}

/// Distinct random qubits.
inline std::vector<std::uint64_t> random_qubits(std::mt19937_64& rng, std::uint64_t n, std::size_t k) {
  std::vector<std::uint64_t> all(n);
  for (std::uint64_t q = 0; q < n; ++q) all[q] = q;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(k);
  return all;
}

/// A random circuit on n >= 3 qubits of every gate kind, with the motifs the planner
/// rewrites (one-qubit runs, diagonal sandwiches, CNOT runs), resets at the start, barriers
/// and terminal measurements.
inline QuantumDAG random_circuit(std::uint64_t seed, std::uint64_t n, int motifs) {
  std::mt19937_64 rng(seed);
  QuantumDAG dag(n, n);
  std::uniform_real_distribution<double> angle(-3.2, 3.2);
  auto pick = [&](std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); };
  auto p = [&] { return ParamExpr::constant(angle(rng)); };
  const OpKind fixed1[] = {OpKind::H, OpKind::X, OpKind::Y, OpKind::Z, OpKind::S, OpKind::Sdg,
                           OpKind::T, OpKind::Tdg, OpKind::SX, OpKind::SXdg, OpKind::Id};
  const OpKind angle1[] = {OpKind::Rx, OpKind::Ry, OpKind::Rz, OpKind::R1, OpKind::P};
  const OpKind fixed2[] = {OpKind::CNOT, OpKind::CZ, OpKind::CY, OpKind::SWAP, OpKind::ISWAP, OpKind::ECR};
  const OpKind angle2[] = {OpKind::Rzz, OpKind::Rxx, OpKind::Ryy, OpKind::CRx, OpKind::CRz, OpKind::CP};
  auto one_qubit = [&](std::uint64_t q) {
    switch (pick(4)) {
      case 0:
        dag.add_op(fixed1[pick(std::size(fixed1))], {q});
        break;
      case 1:
        dag.add_op(OpType(angle1[pick(std::size(angle1))], {p()}), {q});
        break;
      case 2:
        dag.add_op(OpType(OpKind::U, {p(), p(), p()}), {q});
        break;
      default:
        dag.add_op(OpType::unitary(random_unitary(rng, 2)), {q});
        break;
    }
  };
  for (std::uint64_t q = 0; q < n; ++q) {
    if (pick(3) == 0) dag.add_op(OpKind::Reset, {q});
  }
  for (int m = 0; m < motifs; ++m) {
    switch (pick(9)) {
      case 0: {  // one-qubit gates on many qubits
        for (std::uint64_t q : random_qubits(rng, n, 1 + pick(n))) one_qubit(q);
        break;
      }
      case 1: {  // CNOT - diagonal - CNOT
        auto q = random_qubits(rng, n, 3);
        dag.add_op(OpKind::CNOT, {q[0], q[1]});
        dag.add_op(OpType(OpKind::Rz, {p()}), {pick(2) ? q[1] : q[pick(3)]});
        dag.add_op(OpKind::CNOT, {q[0], q[1]});
        break;
      }
      case 2: {  // a CNOT run
        const std::uint64_t len = 3 + pick(5);
        for (std::uint64_t i = 0; i < len; ++i) {
          auto q = random_qubits(rng, n, 2);
          dag.add_op(OpKind::CNOT, {q[0], q[1]});
        }
        break;
      }
      case 3: {
        auto q = random_qubits(rng, n, 2);
        dag.add_op(fixed2[pick(std::size(fixed2))], {q[0], q[1]});
        break;
      }
      case 4: {
        auto q = random_qubits(rng, n, 2);
        if (pick(2)) {
          dag.add_op(OpType(angle2[pick(std::size(angle2))], {p()}), {q[0], q[1]});
        } else {
          dag.add_op(OpType(OpKind::Cu, {p(), p(), p()}), {q[0], q[1]});
        }
        break;
      }
      case 5: {
        auto q = random_qubits(rng, n, 3);
        dag.add_op(pick(2) ? OpKind::CCX : OpKind::CSWAP, {q[0], q[1], q[2]});
        break;
      }
      case 6: {  // dense unitaries on 1 to 5 qubits
        const std::size_t k = 1 + pick(std::min<std::uint64_t>(n, 5));
        dag.add_op(OpType::unitary(random_unitary(rng, Eigen::Index{1} << k)), random_qubits(rng, n, k));
        break;
      }
      case 7: {
        auto q = random_qubits(rng, n, 1 + pick(n));
        dag.add_op(OpKind::Barrier, q);
        break;
      }
      default: {  // diagonal one- and two-qubit gates
        auto q = random_qubits(rng, n, 2);
        if (pick(2)) {
          dag.add_op(OpType(OpKind::CP, {p()}), {q[0], q[1]});
        } else {
          dag.add_op(OpKind::T, {q[0]});
        }
        break;
      }
    }
  }
  for (std::uint64_t q = 0; q < n; ++q) {
    if (pick(2)) dag.add_measure(q, q);
  }
  return dag;
}

/// H on qubit 0, then `runs` rounds of a CNOT ladder over all n >= 2 qubits closed by an H
/// on the last one: the ladders are what the planner turns into Perm steps.
inline QuantumDAG perm_circuit(std::uint64_t n, int runs) {
  QuantumDAG dag(n, 0);
  dag.add_op(OpKind::H, {0});
  for (int r = 0; r < runs; ++r) {
    for (std::uint64_t q = 0; q + 1 < n; ++q) dag.add_op(OpKind::CNOT, {q, q + 1});
    dag.add_op(OpKind::H, {n - 1});
  }
  return dag;
}

/// Largest modulus of the difference of two states.
template <typename A, typename B>
double max_diff(const A& a, const B& b) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(cd(a[i]) - cd(b[i])));
  return m;
}

}  // namespace kq::testing
