/*
 * Exercises substitute_node on small circuits, reading each qubit's chain from Input to Output to
 * see where new nodes are spliced and which indices they take. Further tests cover how a condition
 * and the classical-bit record follow the splice, that a re-created symbolic rotation binds only
 * the new node, and which stop message a bad node gives. The last test checks CompileError texts.
 */
#include "kq/compiler/substitute_node.h"

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/compiler/wire_walk.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq::compiler {
namespace {

using namespace test;
using Order = std::vector<std::uint32_t>;

// The nodes on qubit q from Input to Output.
Order chain(const QuantumDAG& dag, std::uint64_t q) {
  Order out;
  // Follows qubit_target from the qubit's Input until it returns none past the Output.
  for (std::optional<std::uint32_t> n = dag.input_nodes()[q]; n; n = qubit_target(dag, *n, q)) out.push_back(*n);
  return out;
}

TEST(SubstituteNode, SplicesTheSequenceIntoEachQubitChain) {
  QuantumDAG dag = build(1, {{OpKind::H, {0}}});
  substitute_node(dag, 2, {{rot(OpKind::Rz, 0.5), {0}}, {OpKind::SX, {0}}, {rot(OpKind::Rz, 0.5), {0}}});
  // build(1, ...) gives Input 0, Output 1 and the H at 2, so the three new nodes take 3, 4 and 5.
  EXPECT_EQ(chain(dag, 0), (Order{0, 3, 4, 5, 1}));
  EXPECT_EQ(dag.node(2), nullptr);
  EXPECT_EQ(dag.node(4)->op, OpType(OpKind::SX));

  // An empty sequence bridges; the next insertion takes the index vacated last.
  QuantumDAG two = build(2, {{OpKind::H, {0}}, {OpKind::CZ, {0, 1}}, {OpKind::H, {1}}});
  // Qubit 0 has Input 0 and Output 1, qubit 1 has 2 and 3, and the gates are 4, 5 and 6, so
  // removing the CZ at 5 joins 4 to 1 and 2 to 6.
  substitute_node(two, 5, {});
  EXPECT_EQ(chain(two, 0), (Order{0, 4, 1}));
  EXPECT_EQ(chain(two, 1), (Order{2, 6, 3}));
  // Only some elements act on qubit 0; qubit 1's chain is built on its own.
  QuantumDAG cz = build(2, {{OpKind::CZ, {0, 1}}});
  substitute_node(cz, 4, {{OpKind::X, {1}}, {OpKind::CNOT, {0, 1}}, {OpKind::Y, {1}}});
  EXPECT_EQ(chain(cz, 0), (Order{0, 6, 1}));
  // The new nodes are X at 5, CNOT at 6 and Y at 7, and qubit 0 sees only the CNOT.
  EXPECT_EQ(chain(cz, 1), (Order{2, 5, 6, 7, 3}));
}

TEST(SubstituteNode, ReCreatedNodeIsFreshAndTheNextCallTakesItsIndex) {
  QuantumDAG dag = build(2, {{OpKind::H, {0}}, {OpKind::X, {1}}});
  // The new H takes 6 because node 4 is removed only after it is added; the next call's Z then
  // takes the vacated 4.
  substitute_node(dag, 4, {{OpKind::H, {0}}});
  EXPECT_EQ(chain(dag, 0), (Order{0, 6, 1}));
  EXPECT_EQ(dag.node(6)->template_op, OpType(OpKind::H));
  substitute_node(dag, 5, {{OpKind::Z, {1}}});
  EXPECT_EQ(chain(dag, 1), (Order{2, 4, 3}));
}

TEST(SubstituteNode, ConditionIsCopiedAndTheBitThreaded) {
  QuantumDAG dag(2, 1);
  const std::uint32_t m = dag.add_measure(0, 0);
  const std::uint64_t q01[2] = {0, 1};
  const std::uint32_t cz = dag.add_gate_cond(OpKind::CZ, q01, 0, 1);
  const std::uint32_t after = dag.add_measure(1, 0);
  substitute_node(dag, cz, {{OpKind::H, {1}}, {OpKind::CNOT, {0, 1}}, {OpKind::H, {1}}});
  const Order order = dag.topological_order();
  ASSERT_EQ(order.size(), 5u);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(dag.node(order[i])->condition, (Condition{0, 1}));
    // Each new node's bit-0 predecessor is the node before it, so the bit runs from the measure
    // through the three gates to the later measure.
    EXPECT_EQ(wire_neighbour(dag, order[i], Wire::classical(0), QuantumDAG::Graph::kIn), order[i - 1]);
  }
  EXPECT_EQ(order.front(), m);
  EXPECT_EQ(wire_neighbour(dag, after, Wire::classical(0), QuantumDAG::Graph::kIn), order[3]);
  // The later measure was already the bit's last node, so the record is untouched.
  EXPECT_EQ(dag.cbit_last()[0], after);

  // The record follows the chain when the replaced node was the bit's last.
  QuantumDAG last(1, 1);
  const std::uint64_t q0[1] = {0};
  const std::uint32_t x = last.add_gate_cond(OpKind::X, q0, 0, 1);
  substitute_node(last, x, {{OpKind::SX, {0}}, {OpKind::SX, {0}}});
  // X was node 2 and the bit's last; the two SX take 3 and 4, and the record moves to 4.
  EXPECT_EQ(last.cbit_last()[0], std::optional<std::uint32_t>(4));
  substitute_node(last, 4, {});
  // Removing 4 hands the record to 3; removing 3, with no earlier node on the bit, leaves none.
  substitute_node(last, 3, {});
  EXPECT_EQ(last.cbit_last()[0], std::nullopt);
  EXPECT_EQ(last.graph().edge_count(), 1u);
}

TEST(SubstituteNode, SymbolicRotationReCreatedStillBinds) {
  QuantumDAG dag(2, 0);
  dag.add_op(rot(OpKind::Rx, ParamExpr::variable("a")), {0});
  const std::uint32_t rzz = dag.add_op(rot(OpKind::Rzz, ParamExpr::variable("t")), {0, 1});
  substitute_node(dag, rzz, {{OpKind::CNOT, {0, 1}}, {rot(OpKind::Rzz, ParamExpr::variable("t")), {0, 1}}});
  // The vacated index goes to an unrelated node, which the symbol must not reach.
  const std::uint32_t other = dag.add_op(rot(OpKind::Rx, 0.0), {1});
  // Boundaries are 0 to 3, the Rx is at 4 and the Rzz at 5; the new CNOT and Rzz take 6 and 7, and
  // 5 goes to this Rx.
  EXPECT_EQ(other, rzz);
  EXPECT_EQ(dag.parameter_names(), (std::vector<std::string>{"a", "t"}));
  dag.update_parameters({{"t", 0.5}});
  const std::vector<G> gates = gates_of(dag);
  EXPECT_EQ(gates.at(2).op, rot(OpKind::Rzz, 0.5));
  EXPECT_EQ(dag.node(other)->op, rot(OpKind::Rx, 0.0));
}

TEST(SubstituteNode, StopsOnABrokenNode) {
  QuantumDAG dag = build(1, {{OpKind::H, {0}}});
  EXPECT_EQ(kq::test::stop_message([&] { substitute_node(dag, 9, {}); }), "Node index 9 is out of range or vacant");
  const std::uint64_t q[1] = {0};
  const std::uint32_t loose = dag.add_node(DagNode(OpKind::X, q));
  EXPECT_EQ(kq::test::stop_message([&] { substitute_node(dag, loose, {}); }), "Node must have input for all qubits");
  // Wiring the H at 2 into loose gives it an input but still no output.
  dag.add_wire(2, loose, Wire::qubit(0));
  EXPECT_EQ(kq::test::stop_message([&] { substitute_node(dag, loose, {}); }), "Node must have output for all qubits");
}

TEST(CompileError, Messages) {
  EXPECT_EQ(CompileError::unsupported_gate("CCX/Toffoli").message(),
            "Encountered unsupported gate CCX/Toffoli after decomposition");
  EXPECT_EQ(CompileError::routing_failed("no path").message(), "Routing failed: no path");
  const Error e = CompileError::routing_failed("no path").to_error();
  EXPECT_EQ(e.kind, ErrorKind::Runtime);
  EXPECT_EQ(e.message, "Routing failed: no path");
}

}  // namespace
}  // namespace kq::compiler
