/*
 * Checks PauliTwirlPass on chosen table rows, on every row of both tables for an exact unitary, on
 * seed determinism over random circuits, and on the rule that only unconditioned CNOT and CZ gates
 * are framed or consume a draw. Seeds are found by searching for one whose first draw gives the
 * wanted row.
 */
#include "kq/compiler/pauli_twirl_pass.h"

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/ir/circuit/pauli_twirl.h"

namespace kq::compiler {
namespace {

using namespace test;

// A seed whose first row draw is `row`.
std::uint64_t seed_for_row(std::uint64_t row) {
  // The search tries seeds from 0 upward and stops at the first whose draw matches.
  for (std::uint64_t s = 0;; ++s) {
    if (ChaCha12Rng(s).below(kTwirlRows) == row) return s;
  }
}

TEST(PauliTwirlPass, RowExamples) {
  // For CNOT(3, 1), row 6 puts X on the control and Y on the target before the gate, and Y and Z
  // after it.
  expect_rewrites(PauliTwirlPass(seed_for_row(6)), {{"CNOT row 6", 4, {{OpKind::CNOT, {3, 1}}},
                                                      {{OpKind::X, {3}}, {OpKind::Y, {1}}, {OpKind::CNOT, {3, 1}},
                                                       {OpKind::Y, {3}}, {OpKind::Z, {1}}}}});
  expect_rewrites(PauliTwirlPass(seed_for_row(13)), {{"CZ row 13", 2, {{OpKind::CZ, {0, 1}}},
                                                       {{OpKind::Y, {0}}, {OpKind::Y, {1}}, {OpKind::CZ, {0, 1}},
                                                        {OpKind::X, {0}}, {OpKind::X, {1}}}}});
  // Row 0 of the CNOT table adds no Pauli, so the gate comes back alone.
  expect_rewrites(PauliTwirlPass(seed_for_row(0)), {{"row 0", 2, {{OpKind::CNOT, {0, 1}}}, {{OpKind::CNOT, {0, 1}}}}});
}

TEST(PauliTwirlPass, EveryFrameIsExact) {
  // Every row of both tables: the framed gate equals the gate, phase included.
  for (const OpKind k : {OpKind::CNOT, OpKind::CZ}) {
    for (std::uint64_t row = 0; row < kTwirlRows; ++row) {
      QuantumDAG dag = build(3, {{k, {2, 0}}});
      const Eigen::MatrixXcd before = dense_unitary(dag);
      ASSERT_TRUE(PauliTwirlPass(seed_for_row(row)).run(dag).has_value());
      // The tolerance of 1e-15 allows no global phase, so each frame must reproduce the gate
      // exactly.
      EXPECT_LT((dense_unitary(dag) - before).cwiseAbs().maxCoeff(), 1e-15) << OpType(k).name() << " row " << row;
    }
  }
}

TEST(PauliTwirlPass, SameSeedSameCircuitAndOnlyCnotCzDraw) {
  RandomCircuits gen(41);
  int differ = 0;
  for (int r = 0; r < 10; ++r) {
    const QuantumDAG dag = gen.make(4, 60);
    QuantumDAG a = dag.clone(), b = dag.clone(), c = dag.clone();
    ASSERT_TRUE(PauliTwirlPass(1234).run(a).has_value());
    ASSERT_TRUE(PauliTwirlPass(1234).run(b).has_value());
    ASSERT_TRUE(PauliTwirlPass(99).run(c).has_value());
    expect_same_graph(a, b);
    differ += gates_of(a) == gates_of(c) ? 0 : 1;
    EXPECT_LT((dense_unitary(a) - dense_unitary(dag)).cwiseAbs().maxCoeff(), 1e-12);
  }
  // Seed 99 must give a different gate list from seed 1234 in more than five of the ten circuits.
  EXPECT_GT(differ, 5);

  // No CNOT or CZ: untouched. A conditioned CNOT is skipped without a draw.
  const QuantumDAG plain = build(2, {{OpKind::CY, {0, 1}}, {rot(OpKind::CRx, 0.3), {1, 0}}, {OpKind::H, {0}}});
  QuantumDAG copy = plain.clone();
  ASSERT_TRUE(PauliTwirlPass(5).run(copy).has_value());
  // A circuit without CNOT or CZ must keep its exact graph.
  expect_same_graph(copy, plain);

  QuantumDAG cond(2, 1);
  const std::uint64_t q01[2] = {0, 1};
  cond.add_gate_cond(OpKind::CNOT, q01, 0, 1);
  cond.add_op(OpKind::CNOT, {0, 1});
  // The plain CNOT gets row 5 only if the conditioned CNOT before it drew nothing. The expected
  // frame is X on both qubits before the gate and X on the control after it.
  const std::uint64_t seed = seed_for_row(5);
  ASSERT_TRUE(PauliTwirlPass(seed).run(cond).has_value());
  const std::vector<G> want = {{OpKind::CNOT, {0, 1}}, {OpKind::X, {0}}, {OpKind::X, {1}}, {OpKind::CNOT, {0, 1}},
                               {OpKind::X, {0}}};
  EXPECT_EQ(gates_of(cond), want);
  EXPECT_EQ(cond.topological_ops()[0]->condition, (Condition{0, 1}));
}

}  // namespace
}  // namespace kq::compiler
