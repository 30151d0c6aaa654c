/*
 * Tests build small circuits and check their exact node and edge indices after appends and direct
 * edits, including how vacated slots are reused. They check that each refused append leaves the
 * circuit unchanged and reports a fixed message. The wide-list duplicate search is compared with a
 * pairwise reference on random lists. Other tests cover classical-bit chaining, the parameter
 * registry, clone independence and collect_node_refs.
 */
#include "kq/ir/circuit/quantum_dag.h"

#include <algorithm>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq {
namespace {

using Q = std::vector<std::uint64_t>;
using test::stop_message;

struct EdgeSpec {
  std::uint32_t edge, source, target;
  Wire wire;
};

// The edge count must equal the list size, so the listed edges are all the edges there are.
void expect_edges(const QuantumDAG& dag, std::initializer_list<EdgeSpec> edges) {
  EXPECT_EQ(dag.graph().edge_count(), edges.size());
  for (const EdgeSpec& e : edges) {
    ASSERT_TRUE(dag.graph().contains_edge(e.edge)) << "edge " << e.edge;
    EXPECT_EQ(dag.graph().edge_source(e.edge), e.source) << "edge " << e.edge;
    EXPECT_EQ(dag.graph().edge_target(e.edge), e.target) << "edge " << e.edge;
    EXPECT_EQ(*dag.graph().edge_weight(e.edge), e.wire) << "edge " << e.edge;
  }
}

std::vector<std::uint32_t> edge_ids(const std::vector<WireRef>& w) {
  std::vector<std::uint32_t> out;
  for (const WireRef& r : w) out.push_back(r.edge);
  return out;
}

// Input and Output nodes alternate, so boundary node n belongs to qubit n / 2.
TEST(QuantumDAG, NewCircuitNumbering) {
  const QuantumDAG dag(2, 1);
  const OpKind kinds[] = {OpKind::Input, OpKind::Output, OpKind::Input, OpKind::Output};
  for (std::uint32_t n = 0; n < 4; ++n) {
    ASSERT_NE(dag.node(n), nullptr);
    EXPECT_EQ(dag.node(n)->op.kind(), kinds[n]);
    EXPECT_EQ(dag.node(n)->qubits, Q{n / 2});
    EXPECT_TRUE(dag.is_boundary(n));
  }
  expect_edges(dag, {{0, 0, 1, Wire::qubit(0)}, {1, 2, 3, Wire::qubit(1)}});
  EXPECT_EQ(dag.input_nodes(), (std::vector<std::uint32_t>{0, 2}));
  ASSERT_EQ(dag.cbit_last().size(), 1u);
  EXPECT_FALSE(dag.cbit_last()[0].has_value());
  EXPECT_FALSE(dag.name().has_value());
  EXPECT_EQ(dag.optimization_level(), 0);
  const QuantumDAG empty(0, 0);
  EXPECT_EQ(empty.graph().node_count(), 0u);
  EXPECT_EQ(empty.graph().edge_count(), 0u);
}

TEST(QuantumDAG, AppendingReusesTheVacatedWireSlot) {
  QuantumDAG dag(2, 0);
  // The four boundary nodes take indices 0-3, so the first op is node 4.
  EXPECT_EQ(dag.add_op(OpKind::H, {0}), 4u);
  expect_edges(dag, {{0, 0, 4, Wire::qubit(0)}, {1, 2, 3, Wire::qubit(1)}, {2, 4, 1, Wire::qubit(0)}});
  // Qubit 0: edge 2 (4->1) is removed and reused as 4->5, and new edge 3 is 5->1. Qubit 1: edge 1
  // (2->3) becomes 2->5, and new edge 4 is 5->3.
  EXPECT_EQ(dag.add_op(OpKind::CNOT, {0, 1}), 5u);
  expect_edges(dag, {{0, 0, 4, Wire::qubit(0)},
                     {2, 4, 5, Wire::qubit(0)},
                     {3, 5, 1, Wire::qubit(0)},
                     {1, 2, 5, Wire::qubit(1)},
                     {4, 5, 3, Wire::qubit(1)}});
  // The last listed qubit's wire comes first in the incoming list.
  EXPECT_EQ(edge_ids(dag.incoming_wires(5)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(edge_ids(dag.outgoing_wires(5)), (std::vector<std::uint32_t>{4, 3}));
  EXPECT_EQ(dag.incoming_wires(5)[0].other, 2u);
  EXPECT_EQ(dag.outgoing_wires(5)[1].other, 1u);
  // A freshly appended node's template_op equals its op.
  EXPECT_EQ(dag.node(5)->template_op, OpType(OpKind::CNOT));
}

TEST(QuantumDAG, RefusedAppendsChangeNothing) {
  const struct {
    OpType op;
    Q qubits;
    const char* message;
  } cases[] = {
      {OpKind::CNOT, {0, 5}, "Qubit 5 out of range (circuit has 3 qubits)"},
      {OpKind::CNOT, {7, 7}, "Qubit 7 out of range (circuit has 3 qubits)"},
      {OpKind::CNOT, {1, 1}, "Duplicate qubit index 1 in gate CNOT"},
      {OpType(OpKind::Rzz, {0.5}), {2, 2}, "Duplicate qubit index 2 in gate Rzz(Const(0.5))"},
      {OpType::custom("g", {}), {0, 1, 0}, R"(Duplicate qubit index 0 in gate Custom("g", []))"},
      {OpKind::CNOT, {0}, "Gate CNOT expects 2 qubits, got 1"},
      {OpKind::H, {0, 1}, "Gate H expects 1 qubit, got 2"},
      {OpKind::CCX, {0, 1}, "Gate CCX expects 3 qubits, got 2"},
      {OpKind::ISWAP, {0, 1, 2}, "Gate iSWAP expects 2 qubits, got 3"},
      {OpKind::Measure, {}, "Gate Measure expects 1 qubit, got 0"},
      {OpKind::Input, {0}, "Gate Input expects 0 qubits, got 1"},
      {OpType::unitary(Matrix::Identity(4, 4)), {0}, "Gate UNITARY expects 2 qubits, got 1"},
      {OpType::unitary(Matrix::Identity(2, 2)), {0, 1}, "Gate UNITARY expects 1 qubit, got 2"},
      {OpType::unitary(Matrix::Identity(6, 6)), {0, 1},
       "Gate UNITARY needs a square matrix with a power-of-two side, got 6x6"},
      {OpType(OpKind::Rx, {ParamExpr::variable("t")}), {0, 1}, "Gate Rx expects 1 qubit, got 2"},
  };
  // Each case starts from 6 boundary nodes plus one H, giving 7 nodes and 4 edges, which must
  // still hold after the refusal.
  for (const auto& c : cases) {
    QuantumDAG dag(3, 1);
    dag.add_op(OpKind::H, {0});
    EXPECT_EQ(stop_message([&] { dag.add_op(c.op, c.qubits); }), c.message);
    EXPECT_EQ(dag.graph().node_count(), 7u);
    EXPECT_EQ(dag.graph().edge_count(), 4u);
    EXPECT_EQ(dag.n_parameters(), 0u);
    // The conditioned append refuses with the same text and leaves bit 0 with no last node.
    EXPECT_EQ(stop_message([&] { dag.add_gate_cond(c.op, c.qubits, 0, 1); }), c.message);
    EXPECT_FALSE(dag.cbit_last()[0].has_value());
    EXPECT_EQ(dag.graph().node_count(), 7u);
  }
}

TEST(QuantumDAG, RepeatedQubitIsTheEarliestEntryThatRecurs) {
  // Against the pairwise rule, on lists either side of the length where the search changes.
  const auto pairwise = [](const Q& qs) -> std::optional<std::uint64_t> {
    for (std::size_t i = 0; i < qs.size(); ++i) {
      for (std::size_t j = i + 1; j < qs.size(); ++j) {
        if (qs[i] == qs[j]) return qs[i];
      }
    }
    return std::nullopt;
  };
  // The fixed seed keeps the random lists reproducible.
  std::mt19937_64 rng(20261214);
  // The lengths fall on both sides of 32, where the pairwise scan gives way to the sorted search.
  for (const std::size_t len : {0, 1, 2, 3, 31, 32, 33, 40, 200}) {
    for (int trial = 0; trial < 50; ++trial) {
      Q qs(len);
      std::iota(qs.begin(), qs.end(), std::uint64_t{0});
      std::shuffle(qs.begin(), qs.end(), rng);
      // Up to three entries overwritten by values from elsewhere in the list.
      for (int k = trial % 4; k > 0 && len > 1; --k) qs[rng() % len] = qs[rng() % len];
      EXPECT_EQ(first_repeated_qubit(qs), pairwise(qs)) << "length " << len;
    }
  }
  Q wide(100);
  std::iota(wide.begin(), wide.end(), std::uint64_t{0});
  wide[90] = 70;
  wide[95] = 20;
  EXPECT_EQ(first_repeated_qubit(wide), 20u);
  QuantumDAG dag(100, 0);
  // The refused Barrier leaves gate_count at 0.
  EXPECT_EQ(stop_message([&] { dag.add_op(OpKind::Barrier, wide); }), "Duplicate qubit index 20 in gate Barrier");
  EXPECT_EQ(dag.gate_count(), 0u);
}

// The Unitary cases show the arity rule: an 8x8 matrix takes three qubits and a 1x1 matrix takes
// none. Six operations are added in all.
TEST(QuantumDAG, FreeArityKindsTakeAnyList) {
  QuantumDAG dag(3, 0);
  const std::uint32_t b = dag.add_op(OpKind::Barrier, {0, 1, 2});
  const std::uint32_t e = dag.add_op(OpKind::Barrier, Q{});
  dag.add_op(OpType::custom("g", {1.0}), {2, 0});
  dag.add_op(OpKind::MeasureAll, {0, 1});
  dag.add_op(OpType::unitary(Matrix::Identity(8, 8)), {2, 1, 0});
  dag.add_op(OpType::unitary(Matrix::Identity(1, 1)), Q{});
  EXPECT_EQ(dag.incoming_wires(b).size(), 3u);
  // A node with an empty list has no wires at all.
  EXPECT_TRUE(dag.incoming_wires(e).empty());
  EXPECT_TRUE(dag.outgoing_wires(e).empty());
  EXPECT_EQ(dag.gate_count(), 6u);
}

TEST(QuantumDAG, MeasurementsAndConditionsChainTheirClassicalBit) {
  QuantumDAG dag(2, 2);
  EXPECT_EQ(stop_message([&] { dag.add_measure(2, 0); }), "Qubit 2 out of range");
  EXPECT_EQ(stop_message([&] { dag.add_measure(0, 2); }), "Classical bit 2 out of range");
  // The classical bit is reported even though qubit 9 is also out of range.
  EXPECT_EQ(stop_message([&] { dag.add_gate_cond(OpKind::X, Q{9}, 2, 1); }), "Classical bit 2 out of range");
  // The refused calls left only the 4 boundary nodes.
  EXPECT_EQ(dag.graph().node_count(), 4u);
  const std::uint32_t m1 = dag.add_measure(0, 0);
  const std::uint32_t m2 = dag.add_measure(1, 0);
  // g's newest incoming wire is the classical wire from m2, added after its qubit-0 wire from m1.
  const std::uint32_t g = dag.add_gate_cond(OpKind::X, Q{0}, 0, 1);
  // The first measurement into bit 1 has only its qubit wire.
  const std::uint32_t other = dag.add_measure(1, 1);
  EXPECT_EQ(dag.node(m1)->clbits, Q{0});
  EXPECT_FALSE(dag.node(m1)->condition.has_value());
  EXPECT_EQ(dag.node(g)->condition, (Condition{0, 1}));
  EXPECT_TRUE(dag.node(g)->clbits.empty());
  EXPECT_EQ(dag.cbit_last()[0], g);
  EXPECT_EQ(dag.cbit_last()[1], other);
  // Classical wire from m1 to m2 and from m2 to the conditioned gate, newest first.
  const auto in_m2 = dag.incoming_wires(m2);
  ASSERT_EQ(in_m2.size(), 2u);
  EXPECT_EQ(in_m2[0].wire, Wire::classical(0));
  EXPECT_EQ(in_m2[0].other, m1);
  const auto in_g = dag.incoming_wires(g);
  ASSERT_EQ(in_g.size(), 2u);
  EXPECT_EQ(in_g[0].wire, Wire::classical(0));
  EXPECT_EQ(in_g[0].other, m2);
  EXPECT_EQ(in_g[1].other, m1);
  EXPECT_EQ(dag.predecessor_ops(g), (std::vector<std::uint32_t>{m2, m1}));
  // The first measurement into bit 1 has no classical predecessor.
  EXPECT_EQ(dag.incoming_wires(other).size(), 1u);
}

TEST(QuantumDAG, ConditionedMeasurementChainsBothBits) {
  QuantumDAG dag(2, 3);
  EXPECT_EQ(stop_message([&] { dag.add_measure_cond(0, 0, Condition{3, 1}); }), "Classical bit 3 out of range");
  const std::uint32_t writer = dag.add_measure(1, 2);
  // m is chained after writer on bit 2. Bit 1 had no last node, so it adds no wire, and m then
  // becomes the last node of both bits.
  const std::uint32_t m = dag.add_measure_cond(0, 1, Condition{2, 1});
  EXPECT_EQ(dag.node(m)->clbits, Q{1});
  EXPECT_EQ(dag.node(m)->condition, (Condition{2, 1}));
  EXPECT_EQ(dag.cbit_last()[1], m);
  EXPECT_EQ(dag.cbit_last()[2], m);
  // m's qubit-0 predecessor is an Input node, so it is skipped.
  EXPECT_EQ(dag.predecessor_ops(m), (std::vector<std::uint32_t>{writer}));
  // A condition on the measured bit itself adds no second wire.
  const std::uint32_t same = dag.add_measure_cond(1, 1, Condition{1, 0});
  EXPECT_EQ(dag.predecessor_ops(same), (std::vector<std::uint32_t>{m, writer}));
}

TEST(QuantumDAG, RegistryRecordsBareVariablesOnly) {
  QuantumDAG dag(2, 0);
  const std::uint32_t u = dag.add_op(
      OpType(OpKind::U, {ParamExpr::variable("t", 4), ParamExpr(1.0), ParamExpr::variable("t", 4)}), {0});
  // "s" sits inside a product rather than as a bare variable, so it is not registered.
  dag.add_op(OpType(OpKind::Rx, {ParamExpr(ExprNode::binary(ExprOp::Mul, 2.0, ParamExpr::variable("s")))}), {1});
  const std::uint32_t r = dag.add_op(OpType(OpKind::Rz, {ParamExpr::variable("b", 9)}), {1});
  const std::uint32_t r2 = dag.add_op(OpType(OpKind::Ry, {ParamExpr::variable("t", 5)}), {1});
  dag.add_op(OpType::custom("g", {ParamExpr::variable("c"), ParamExpr::variable("b")}), {0, 1});
  EXPECT_EQ(dag.parameter_names(), (std::vector<std::string>{"t", "b", "c"}));
  EXPECT_EQ(collect_parameter_names(dag), dag.parameter_names());
  EXPECT_EQ(dag.n_parameters(), 3u);
  // The first id of a name stays.
  EXPECT_EQ(dag.params().ids()[0], (std::pair<std::string, std::uint64_t>{"t", 4}));
  // The U node is listed once per parameter that names "t", and r2 shares the name "t" although
  // its id is 5.
  EXPECT_EQ(*dag.params().nodes("t"), (std::vector<std::uint32_t>{u, u, r2}));
  EXPECT_EQ(dag.params().nodes("b")->size(), 2u);
  EXPECT_EQ(dag.params().nodes("b")->front(), r);
  EXPECT_EQ(dag.params().nodes("s"), nullptr);
}

TEST(QuantumDAG, CloneIsIndependent) {
  QuantumDAG dag(2, 1);
  dag.add_op(OpType(OpKind::Rx, {ParamExpr::variable("a")}), {0});
  dag.set_name("bell");
  QuantumDAG copy = dag.clone();
  copy.add_op(OpKind::CNOT, {0, 1});
  copy.add_measure(1, 0);
  copy.add_op(OpType(OpKind::Rx, {ParamExpr::variable("z")}), {1});
  copy.set_name("other");
  EXPECT_EQ(dag.gate_count(), 1u);
  // The original keeps its 2 qubit wires plus the one extra from its Rx.
  EXPECT_EQ(dag.graph().edge_count(), 3u);
  EXPECT_FALSE(dag.cbit_last()[0].has_value());
  EXPECT_EQ(dag.parameter_names(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(*dag.name(), "bell");
  EXPECT_EQ(copy.gate_count(), 4u);
}

TEST(QuantumDAG, DirectEditsFollowTheGraphRules) {
  QuantumDAG dag(2, 0);
  const std::uint32_t h = dag.add_op(OpKind::H, {0});       // node 4
  const std::uint32_t cx = dag.add_op(OpKind::CNOT, {0, 1});  // node 5
  // Remove the CNOT: its outgoing wires go first (head first), then its incoming ones.
  const std::optional<DagNode> removed = dag.remove_node(cx);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->op, OpType(OpKind::CNOT));
  EXPECT_FALSE(dag.remove_node(cx).has_value());
  EXPECT_FALSE(dag.remove_node(1000).has_value());
  EXPECT_EQ(dag.node(cx), nullptr);
  // A vacated index makes is_boundary stop with InternalFailure.
  EXPECT_THROW((void)dag.is_boundary(cx), InternalFailure);
  EXPECT_TRUE(dag.predecessor_ops(cx).empty());
  // Removed in the order 4, 3, 1, 2: the last one removed comes back first.
  EXPECT_EQ(dag.add_wire(h, 1, Wire::qubit(0)), 2u);
  EXPECT_EQ(dag.add_wire(2, 3, Wire::qubit(1)), 1u);
  // The vacated node slot is handed out again.
  const std::uint32_t z = dag.add_node(DagNode(OpKind::Z, Q{1}));
  EXPECT_EQ(z, cx);
  EXPECT_EQ(dag.add_node(DagNode(OpKind::X, Q{0})), 6u);
  // Edges 2 and 1 have been reused, so the next free slot is 3.
  const std::uint32_t e = dag.add_wire(z, 3, Wire::qubit(1));
  EXPECT_EQ(e, 3u);
  EXPECT_EQ(dag.incoming_wires(3).front().edge, e);
  // Target 99 is not a live node, so the wire is refused.
  EXPECT_THROW(dag.add_wire(z, 99, Wire::qubit(1)), InternalFailure);
  // The registry and the classical-bit record are untouched by edits.
  EXPECT_EQ(dag.n_parameters(), 0u);
}

TEST(QuantumDAG, CollectNodeRefs) {
  QuantumDAG dag(1, 0);
  const std::uint32_t a = dag.add_op(OpKind::X, {0});
  const std::uint32_t b = dag.add_op(OpKind::Y, {0});
  // The indices can come in any order and can include boundary node 0.
  const std::uint32_t ids[] = {b, a, 0};
  const auto refs = collect_node_refs(dag, ids);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0]->op.kind(), OpKind::Y);
  EXPECT_EQ(refs[2]->op.kind(), OpKind::Input);
  dag.remove_node(a);
  // Once a is removed, its index is vacant and the whole call stops.
  EXPECT_THROW(collect_node_refs(dag, ids), InternalFailure);
}

}  // namespace
}  // namespace kq
