/*
 * Checks which gates start, extend and end KakSynthesis blocks. It also checks that a long block
 * on one pair shrinks to at most three CNOTs with its unitary kept, that conditions, measurements,
 * bits and metadata survive the rebuild, and that an unbound parameter inside a block stops the
 * pass.
 */
#include "kq/compiler/kak_synthesis.h"

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq::compiler {
namespace {

using namespace test;

// Counts the nodes on two qubits, whatever their kind.
int two_qubit_gates(const QuantumDAG& dag) {
  int n = 0;
  for (const DagNode* d : dag.topological_ops()) n += d->qubits.size() == 2 ? 1 : 0;
  return n;
}

TEST(KakSynthesis, BlocksAndWhatEndsThem) {
  const G cx01{OpKind::CNOT, {0, 1}}, cx02{OpKind::CNOT, {0, 2}}, h2{OpKind::H, {2}}, h0{OpKind::H, {0}};
  // In the second case the block on (0, 1) holds one CNOT and stays, while the block on (0, 2) is
  // two equal CNOTs whose product is the identity, so it vanishes.
  expect_rewrites(KakSynthesis{}, {
      {"an identity block vanishes", 2, {cx01, cx01}, {}},
      {"a block with one two-qubit gate stays", 3, {cx01, cx02, cx02}, {cx01}},
      {"a gate on a third qubit ends the block", 3, {cx01, h2, cx01}, {cx01, h2, cx01}},
      {"a barrier ends the block", 2, {cx01, {OpKind::Barrier, {0, 1}}, cx01}, {cx01, {OpKind::Barrier, {0, 1}}, cx01}},
      {"a reset ends the block", 2, {cx01, {OpKind::Reset, {1}}, cx01}, {cx01, {OpKind::Reset, {1}}, cx01}},
      {"a lone CNOT between one-qubit gates stays", 2, {h0, cx01, h0}, {h0, cx01, h0}},
      {"no block: the gates come back in order", 2, {h0, {OpKind::X, {1}}}, {h0, {OpKind::X, {1}}}},
  });
}

TEST(KakSynthesis, LongBlocksShrinkAndKeepTheirUnitary) {
  // CNOT, CZ, iSWAP, SWAP on one pair with one-qubit gates between: four two-qubit gates
  // that resynthesise into at most three CNOTs.
  const std::vector<G> gates = {{OpKind::H, {1}},       {OpKind::CNOT, {1, 2}}, {rot(OpKind::Ry, 0.4), {2}},
                                {OpKind::CZ, {2, 1}},   {OpKind::ISWAP, {1, 2}}, {OpKind::T, {1}},
                                {OpKind::SWAP, {2, 1}}, {rot(OpKind::Rx, -1.0), {2}}};
  QuantumDAG dag = build(3, gates);
  const Eigen::MatrixXcd before = dense_unitary(dag);
  ASSERT_TRUE(KakSynthesis{}.run(dag).has_value());
  EXPECT_LE(two_qubit_gates(dag), 3);
  // The comparison ignores a global phase, which resynthesis may change.
  EXPECT_LT(distance_up_to_phase(dense_unitary(dag), before), 1e-9);
  // The H before the first two-qubit gate is not part of the block.
  const std::vector<const DagNode*> ops = dag.topological_ops();
  EXPECT_EQ(ops[0]->op.kind(), OpKind::H);
  // After the H, only CNOTs and one-qubit U, Rx, Ry and Rz gates may appear.
  for (const DagNode* n : std::span(ops).subspan(1)) {
    EXPECT_TRUE(n->op.kind() == OpKind::CNOT || n->op.kind() == OpKind::U || n->op.kind() == OpKind::Rx ||
                n->op.kind() == OpKind::Ry || n->op.kind() == OpKind::Rz)
        << n->op.name();
  }
  expect_pass_keeps_unitary(KakSynthesis{}, 31);
}

TEST(KakSynthesis, ConditionsMeasurementsAndMetadataSurviveTheRebuild) {
  // The first CNOT is cut off by the measurement, the conditioned CNOT ends its own block, and the
  // last CNOT and the Rz are each left alone. Because no block spans the Rz, its unbound t is
  // never evaluated.
  QuantumDAG dag(2, 2);
  dag.set_name("bell");
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_measure(1, 0);  // qubit 1 into bit 0
  const std::uint64_t q01[2] = {0, 1};
  dag.add_gate_cond(OpKind::CNOT, q01, 0, 1);
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(rot(OpKind::Rz, ParamExpr::variable("t")), {0});  // outside any block
  ASSERT_TRUE(KakSynthesis{}.run(dag).has_value());
  EXPECT_EQ(dag.name(), std::optional<std::string>("bell"));
  EXPECT_EQ(dag.parameter_names(), std::vector<std::string>{"t"});
  const std::vector<const DagNode*> ops = dag.topological_ops();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[1]->clbits, std::vector<std::uint64_t>{0});
  EXPECT_EQ(ops[2]->condition, (Condition{0, 1}));  // the conditioned CNOT ends the block
  // Bit 0's last reader must be the conditioned CNOT rebuilt after the measurement.
  EXPECT_EQ(dag.cbit_last()[0], dag.topological_order()[2]);
}

TEST(KakSynthesis, AnUnboundParameterInsideABlockStops) {
  // Here Rz(a) lies inside the block CNOT, Rz, CNOT, so building the block's unitary reaches the
  // unbound parameter and stops.
  QuantumDAG dag = build(2, {{OpKind::CNOT, {0, 1}}, {rot(OpKind::Rz, ParamExpr::variable("a")), {1}}, {OpKind::CNOT, {0, 1}}});
  EXPECT_EQ(kq::test::stop_message([&] { (void)KakSynthesis{}.run(dag); }),
            "Cannot evaluate unbound variable 'a'. Call dag.bind() first.");
}

}  // namespace
}  // namespace kq::compiler
