/*
 * Tests BasicDecomposePass on worked rewrites, on the node indices the new CNOTs receive, on
 * refusal of CCX before or after a SWAP, on a condition carried onto the CNOTs together with the
 * classical-bit chain, and on the unitary being kept across seeded random circuits.
 */
#include "kq/compiler/basic_decompose_pass.h"

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"

namespace kq::compiler {
namespace {

using namespace test;

TEST(BasicDecomposePass, WorkedExamples) {
  const G h0{OpKind::H, {0}}, h1{OpKind::H, {1}};
  // Each case gives a name, a qubit count, the input gates and the expected gates in topological
  // order. The SWAP(2, 0) case shows that the CNOT pattern follows the SWAP's own qubit order and
  // does not sort it.
  expect_rewrites(BasicDecomposePass{}, {
      {"SWAP(0, 1) between its neighbours", 2, {h0, h1, {OpKind::SWAP, {0, 1}}, h0, h1},
       {h0, h1, {OpKind::CNOT, {0, 1}}, {OpKind::CNOT, {1, 0}}, {OpKind::CNOT, {0, 1}}, h0, h1}},
      {"SWAP(2, 0)", 3, {{OpKind::SWAP, {2, 0}}},
       {{OpKind::CNOT, {2, 0}}, {OpKind::CNOT, {0, 2}}, {OpKind::CNOT, {2, 0}}}},
      {"CSWAP and CNOT pass", 3, {{OpKind::CSWAP, {0, 1, 2}}, {OpKind::CNOT, {1, 2}}},
       {{OpKind::CSWAP, {0, 1, 2}}, {OpKind::CNOT, {1, 2}}}},
  });
  // Nothing to rewrite leaves the very same graph.
  QuantumDAG dag = build(3, {h0, {OpKind::CSWAP, {0, 1, 2}}, {OpKind::CNOT, {1, 2}}});
  // The clone is taken before run, so expect_same_graph can compare every slot, edge and vacancy
  // order against the untouched graph.
  const QuantumDAG before = dag.clone();
  ASSERT_TRUE(BasicDecomposePass{}.run(dag).has_value());
  expect_same_graph(dag, before);
}

TEST(BasicDecomposePass, ReplacementTakesTheVacatedSlots) {
  // Two SWAPs (nodes 4 and 5): the second's first CNOT takes the slot the first vacated.
  QuantumDAG dag = build(2, {{OpKind::SWAP, {0, 1}}, {OpKind::SWAP, {1, 0}}});
  ASSERT_TRUE(BasicDecomposePass{}.run(dag).has_value());
  // The first SWAP's CNOTs take new indices 6, 7 and 8. The second SWAP's CNOTs take 4, 9 and 10.
  // Slot 5, vacated by the second SWAP, does not appear in the order.
  EXPECT_EQ(dag.topological_order(), (std::vector<std::uint32_t>{6, 7, 8, 4, 9, 10}));
}

TEST(BasicDecomposePass, ToffoliIsRefusedWhereverItStands) {
  const G swap{OpKind::SWAP, {0, 1}}, ccx{OpKind::CCX, {0, 1, 2}};
  // Both orders are tried: CCX after a SWAP and CCX first. Each gives the same UnsupportedGate
  // error.
  for (const std::vector<G>& gates : {std::vector<G>{swap, ccx}, std::vector<G>{ccx, swap}}) {
    QuantumDAG dag = build(3, gates);
    const PassResult r = BasicDecomposePass{}.run(dag);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CompileError::unsupported_gate("CCX/Toffoli"));
    EXPECT_EQ(r.error().message(), "Encountered unsupported gate CCX/Toffoli after decomposition");
  }
}

TEST(BasicDecomposePass, ConditionedSwapGivesConditionedCnots) {
  // The circuit has two qubits and one classical bit. The SWAP is conditioned by Condition{0, 1}
  // and sits between two measurements into bit 0.
  QuantumDAG dag(2, 1);
  const std::uint32_t m = dag.add_measure(0, 0);
  const std::uint64_t q01[2] = {0, 1};
  dag.add_gate_cond(OpKind::SWAP, q01, 0, 1);
  const std::uint32_t later = dag.add_measure(1, 0);
  ASSERT_TRUE(BasicDecomposePass{}.run(dag).has_value());
  const std::vector<std::uint32_t> order = dag.topological_order();
  // Five operations are expected: the first measurement, three CNOTs and the later measurement.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), m);
  EXPECT_EQ(order.back(), later);
  std::uint32_t prev = m;
  for (std::size_t i = 1; i < 4; ++i) {
    const DagNode& cnot = *dag.node(order[i]);
    EXPECT_EQ(cnot.op.kind(), OpKind::CNOT);
    EXPECT_EQ(cnot.condition, (Condition{0, 1}));
    // The bit's chain runs measurement -> each CNOT -> the later measurement.
    const std::vector<std::uint32_t> preds = dag.predecessor_ops(order[i]);
    EXPECT_EQ(preds.front(), prev);
    prev = order[i];
  }
  EXPECT_EQ(dag.predecessor_ops(later).front(), prev);
  // cbit_last must still name the later measurement for bit 0, so the rewrite has not disturbed
  // the bit's record.
  EXPECT_EQ(dag.cbit_last()[0], later);
}

// Seed 201 fixes the circuits. The default is 40 rounds, on 2 to 5 qubits, with every other round
// scrambled.
TEST(BasicDecomposePass, KeepsTheUnitary) { expect_pass_keeps_unitary(BasicDecomposePass{}, 201); }

}  // namespace
}  // namespace kq::compiler
