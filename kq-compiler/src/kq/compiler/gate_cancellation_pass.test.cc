/*
 * Checks GateCancellationPass on hand-written rewrites, on the order in which freed node slots are
 * reused, and on conditioned gates. It also checks that the unitary is kept and that the output
 * matches a literal repeated-sweep oracle on random and deeply nested circuits.
 */
#include "kq/compiler/gate_cancellation_pass.h"

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/compiler/literal_passes.test.h"

namespace kq::compiler {
namespace {

using namespace test;

TEST(GateCancellationPass, WorkedExamples) {
  // Each case gives a name, a qubit count, the input gates and the expected output.
  const G h{OpKind::H, {0}}, x{OpKind::X, {0}}, s{OpKind::S, {0}};
  const G cx{OpKind::CNOT, {0, 1}}, xc{OpKind::CNOT, {1, 0}};
  // "S S stays" holds because S is not its own inverse. The reversed two-qubit cases stay because
  // qubit lists must match in order. Rotations stay because their kinds have no inverse entry.
  expect_rewrites(GateCancellationPass{}, {
      {"H H", 1, {h, h}, {}},
      {"H H H", 1, {h, h, h}, {h}},
      {"X H H X over two sweeps", 1, {x, h, h, x}, {}},
      {"S Sdg", 1, {s, {OpKind::Sdg, {0}}}, {}},
      {"Sdg S", 1, {{OpKind::Sdg, {0}}, s}, {}},
      {"T Tdg", 1, {{OpKind::T, {0}}, {OpKind::Tdg, {0}}}, {}},
      {"Tdg T", 1, {{OpKind::Tdg, {0}}, {OpKind::T, {0}}}, {}},
      {"SX SXdg", 1, {{OpKind::SX, {0}}, {OpKind::SXdg, {0}}}, {}},
      {"SXdg SX", 1, {{OpKind::SXdg, {0}}, {OpKind::SX, {0}}}, {}},
      {"S S stays", 1, {s, s}, {s, s}},
      {"Id Id stays", 1, {{OpKind::Id, {0}}, {OpKind::Id, {0}}}, {{OpKind::Id, {0}}, {OpKind::Id, {0}}}},
      {"CNOT CNOT", 2, {cx, cx}, {}},
      {"CNOT reversed stays", 2, {cx, xc}, {cx, xc}},
      {"CZ reversed stays", 2, {{OpKind::CZ, {0, 1}}, {OpKind::CZ, {1, 0}}}, {{OpKind::CZ, {0, 1}}, {OpKind::CZ, {1, 0}}}},
      {"SWAP reversed stays", 2, {{OpKind::SWAP, {0, 1}}, {OpKind::SWAP, {1, 0}}},
       {{OpKind::SWAP, {0, 1}}, {OpKind::SWAP, {1, 0}}}},
      {"CNOT X(1) CNOT: not touching on qubit 1", 2, {cx, {OpKind::X, {1}}, cx}, {cx, {OpKind::X, {1}}, cx}},
      {"CY CY across a gate on another qubit", 3, {{OpKind::CY, {0, 1}}, {OpKind::H, {2}}, {OpKind::CY, {0, 1}}},
       {{OpKind::H, {2}}}},
      {"rotations are left alone", 1, {{rot(OpKind::Rx, 0.5), {0}}, {rot(OpKind::Rx, -0.5), {0}}},
       {{rot(OpKind::Rx, 0.5), {0}}, {rot(OpKind::Rx, -0.5), {0}}}},
  });
}

TEST(GateCancellationPass, RemovesFirstThenSecondSweepBySweep) {
  // X(2) H(3) H(4) X(5): the H pair goes in the first sweep, the X pair in the second;
  // vacated slots are reused newest first.
  QuantumDAG dag = build(1, {{OpKind::X, {0}}, {OpKind::H, {0}}, {OpKind::H, {0}}, {OpKind::X, {0}}});
  // The slot reuse below depends on the sweep order: H(3) then H(4) in the first sweep, X(2) then
  // X(5) in the second.
  ASSERT_TRUE(GateCancellationPass{}.run(dag).has_value());
  const std::uint64_t q[1] = {0};
  std::vector<std::uint32_t> reused;
  // Four new nodes reveal which freed slots the graph hands back, and in what order.
  for (int i = 0; i < 4; ++i) reused.push_back(dag.add_node(DagNode(OpKind::H, q)));
  // The removal order was 3, 4, 2, 5. Reusing the newest first gives 5, 2, 4, 3.
  EXPECT_EQ(reused, (std::vector<std::uint32_t>{5, 2, 4, 3}));
}

TEST(GateCancellationPass, ConditionedGatesNeverCancel) {
  // One qubit and one classical bit, so the measurement can feed the condition.
  QuantumDAG dag(1, 1);
  dag.add_measure(0, 0);
  const std::uint64_t q0[1] = {0};
  dag.add_gate_cond(OpKind::X, q0, 0, 1);
  dag.add_op(OpKind::X, {0});
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::H, {0});
  ASSERT_TRUE(GateCancellationPass{}.run(dag).has_value());
  // The H pair cancels. The measurement and both X gates remain, because the conditioned X cannot
  // pair with the plain X that follows it.
  EXPECT_EQ(dag.gate_count(), 3u);
  EXPECT_EQ(dag.count_ops("X"), 2u);
  EXPECT_EQ(dag.count_ops("H"), 0u);
}

TEST(GateCancellationPass, KeepsTheUnitary) { expect_pass_keeps_unitary(GateCancellationPass{}, 101); }

TEST(GateCancellationPass, MatchesTheLiteralSweeps) {
  // The oracle repeats full sweeps literally. The pass must leave the same result.
  expect_pass_matches_oracle(GateCancellationPass{}, literal_gate_cancellation, RandomCircuits(102));
}

TEST(GateCancellationPass, MatchesTheLiteralSweepsOnNestedPairs) {
  // Only kinds of the inverse table: long nested inverse sequences, many sweeps.
  RandomCircuits gen(103, {OpKind::H, OpKind::S, OpKind::Sdg, OpKind::X, OpKind::T, OpKind::Tdg},
                     {OpKind::CNOT, OpKind::CZ, OpKind::SWAP});
  // Restricting kinds to the inverse table makes long nested inverse sequences that take many
  // sweeps.
  expect_pass_matches_oracle(GateCancellationPass{}, literal_gate_cancellation, gen, 200);
}

}  // namespace
}  // namespace kq::compiler
