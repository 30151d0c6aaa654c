// Parameter names, binding into a copy, in-place updates and gate records of a QuantumDAG.
#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

using Q = std::vector<std::uint64_t>;
using Names = std::vector<std::string>;

// A plain variable parameter; only these are tracked in the registry by name.
ParamExpr var(const char* n) { return ParamExpr::variable(n); }
OpType rot(OpKind k, ParamExpr p) { return OpType(k, {std::move(p)}); }

// bind returns a new graph and leaves dag alone; a name the graph lacks, like "unused", is
// ignored.
TEST(DagParameters, BindCopiesAndForgetsBoundNames) {
  QuantumDAG dag(2, 0);
  const std::uint32_t a1 = dag.add_op(rot(OpKind::Rx, var("a")), {0});
  const std::uint32_t b1 = dag.add_op(rot(OpKind::Ry, var("b")), {1});
  const std::uint32_t a2 = dag.add_op(rot(OpKind::Rz, var("a")), {0});
  // Each name is listed once, although a sits on two nodes.
  EXPECT_EQ(dag.parameter_names(), (Names{"a", "b"}));
  EXPECT_EQ(dag.params().nodes("a")->size(), 2u);

  const QuantumDAG bound = dag.bind({{"a", 0.5}, {"unused", 2.0}});
  // Only the bound name leaves the copy's registry.
  EXPECT_EQ(bound.parameter_names(), Names{"b"});
  EXPECT_EQ(bound.params().nodes("a"), nullptr);
  EXPECT_EQ(bound.node(a1)->op, rot(OpKind::Rx, 0.5));
  EXPECT_EQ(bound.node(a2)->op, rot(OpKind::Rz, 0.5));
  EXPECT_EQ(bound.node(b1)->op, rot(OpKind::Ry, var("b")));
  // Templates keep the symbols; the original is untouched.
  EXPECT_EQ(bound.node(a1)->template_op, rot(OpKind::Rx, var("a")));
  EXPECT_EQ(dag.parameter_names(), (Names{"a", "b"}));
  EXPECT_EQ(dag.node(a1)->op, rot(OpKind::Rx, var("a")));
  // Same numbering and wiring in the copy.
  EXPECT_EQ(bound.topological_order(), dag.topological_order());
  EXPECT_EQ(bound.graph().edge_count(), dag.graph().edge_count());
}

TEST(DagParameters, UpdateRebuildsListedNodesFromTheirTemplates) {
  QuantumDAG dag(2, 0);
  const std::uint32_t u = dag.add_op(OpType(OpKind::U, {var("a"), var("b"), ParamExpr(0.3)}), {0});
  const std::uint32_t rx = dag.add_op(rot(OpKind::Rx, var("a")), {1});
  // Binding a rebuilds both nodes from their templates; b on the U gate stays a symbol, and 0.3 is
  // a constant.
  dag.update_parameters({{"a", 0.1}});
  EXPECT_EQ(dag.node(u)->op, OpType(OpKind::U, {0.1, var("b"), 0.3}));
  EXPECT_EQ(dag.node(rx)->op, rot(OpKind::Rx, 0.1));
  // A second call with b alone returns a to its symbol on the U gate only.
  dag.update_parameters({{"b", 0.2}});
  EXPECT_EQ(dag.node(u)->op, OpType(OpKind::U, {var("a"), 0.2, 0.3}));
  EXPECT_EQ(dag.node(rx)->op, rot(OpKind::Rx, 0.1));
  // Unknown names change nothing; the registry stays as it was.
  dag.update_parameters({{"zzz", 9.0}});
  EXPECT_EQ(dag.node(rx)->op, rot(OpKind::Rx, 0.1));
  // Updates never change the registry, unlike bind.
  EXPECT_EQ(dag.parameter_names(), (Names{"a", "b"}));
}

TEST(DagParameters, SymbolsInsideExpressionsAreReachedOnlyByBind) {
  QuantumDAG dag(1, 0);
  // t sits inside the expression 2*t rather than being a plain parameter, so it is never
  // registered.
  const std::uint32_t n = dag.add_op(rot(OpKind::Rx, ParamExpr(ExprNode::binary(ExprOp::Mul, 2.0, var("t")))), {0});
  EXPECT_TRUE(dag.parameter_names().empty());
  // update_parameters finds no registered t and leaves the expression unevaluated.
  dag.update_parameters({{"t", 1.0}});
  EXPECT_FALSE(dag.node(n)->op.params()[0].is_const());
  // bind evaluates through the expression: 2 * 1.0 gives 2.0.
  EXPECT_EQ(dag.bind({{"t", 1.0}}).node(n)->op, rot(OpKind::Rx, 2.0));
}

TEST(DagParameters, UpdateAfterBindUnbindsNamesTheMapLacks) {
  QuantumDAG dag(1, 0);
  const std::uint32_t n = dag.add_op(OpType(OpKind::U, {var("a"), var("b"), ParamExpr(0.0)}), {0});
  // After bind, a is gone from the copy's registry while b stays.
  QuantumDAG bound = dag.bind({{"a", 1.0}});
  EXPECT_EQ(bound.node(n)->op, OpType(OpKind::U, {1.0, var("b"), 0.0}));
  bound.update_parameters({{"a", 5.0}});  // no longer registered: nothing happens
  EXPECT_EQ(bound.node(n)->op, OpType(OpKind::U, {1.0, var("b"), 0.0}));
  bound.update_parameters({{"b", 2.0}});  // rebuilt from the template: a is unbound again
  EXPECT_EQ(bound.node(n)->op, OpType(OpKind::U, {var("a"), 2.0, 0.0}));
}

TEST(DagParameters, GateRecords) {
  QuantumDAG dag(3, 1);
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::Barrier, {0, 1});
  dag.add_op(OpKind::CNOT, {1, 0});
  dag.add_measure(1, 0);
  dag.add_op(OpType(OpKind::U, {1.0, 2.0, 3.0}), {2});
  dag.add_op(rot(OpKind::CP, ParamExpr(ExprNode::unary(ExprOp::Neg, 0.25))), {2, 0});
  dag.add_op(OpType::custom("mygate", {4.0}), {1});
  dag.add_op(OpType::unitary(Matrix::Identity(2, 2)), {2});
  dag.add_gate_cond(OpKind::ISWAP, Q{0, 2}, 0, 1);
  dag.add_op(OpKind::MeasureAll, Q{});
  // Expected records in topological order. The barrier is dropped, and the measurement keeps only
  // its qubit. CP's negated constant is evaluated to -0.25. Custom, Unitary and MeasureAll come
  // out as "unknown" without parameters, and ISWAP's condition is not recorded.
  const std::vector<NamedGate> expected = {
      {"h", {0}, {}},         {"cx", {1, 0}, {}},    {"measure", {1}, {}}, {"u", {2}, {1.0, 2.0, 3.0}},
      {"cp", {2, 0}, {-0.25}}, {"unknown", {1}, {}}, {"unknown", {2}, {}}, {"iswap", {0, 2}, {}},
      {"unknown", {}, {}},
  };
  EXPECT_EQ(dag.to_gate_records(), expected);
}

TEST(DagParameters, GateRecordsOfEveryNamedKind) {
  const struct {
    OpType op;
    const char* name;
  } cases[] = {
      {OpKind::H, "h"},       {OpKind::X, "x"},       {OpKind::Y, "y"},       {OpKind::Z, "z"},
      {OpKind::S, "s"},       {OpKind::Sdg, "sdg"},   {OpKind::T, "t"},       {OpKind::Tdg, "tdg"},
      {OpKind::SX, "sx"},     {OpKind::SXdg, "sxdg"}, {OpKind::Id, "id"},     {rot(OpKind::Rx, 0.5), "rx"},
      {rot(OpKind::Ry, 0.5), "ry"}, {rot(OpKind::Rz, 0.5), "rz"}, {rot(OpKind::R1, 0.5), "r1"},
      {rot(OpKind::P, 0.5), "p"}, {OpKind::Reset, "reset"}, {OpKind::Measure, "measure"},
  };
  for (const auto& c : cases) {
    QuantumDAG dag(1, 0);
    dag.add_op(c.op, {0});
    const auto recs = dag.to_gate_records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].name, c.name);
    // Each named one-qubit kind exports one value per parameter.
    EXPECT_EQ(recs[0].params.size(), c.op.params().size());
  }
  const struct {
    OpType op;
    const char* name;
  } pairs[] = {
      {OpKind::CZ, "cz"},   {OpKind::CY, "cy"},   {OpKind::SWAP, "swap"}, {OpKind::ECR, "ecr"},
      {rot(OpKind::Rzz, 0.5), "rzz"}, {rot(OpKind::Rxx, 0.5), "rxx"}, {rot(OpKind::Ryy, 0.5), "ryy"},
      {rot(OpKind::CRx, 0.5), "crx"}, {rot(OpKind::CRz, 0.5), "crz"}, {OpType(OpKind::Cu, {1.0, 2.0, 3.0}), "cu"},
  };
  for (const auto& c : pairs) {
    QuantumDAG dag(2, 0);
    // Placed on (1, 0); only the name is compared for these pairs.
    dag.add_op(c.op, {1, 0});
    EXPECT_EQ(dag.to_gate_records().at(0).name, c.name);
  }
  QuantumDAG three(3, 0);
  three.add_op(OpKind::CCX, {0, 1, 2});
  three.add_op(OpKind::CSWAP, {2, 1, 0});
  EXPECT_EQ(three.to_gate_records()[0].name, "ccx");
  // The qubits keep the order given, here reversed.
  EXPECT_EQ(three.to_gate_records()[1], (NamedGate{"cswap", {2, 1, 0}, {}}));
}

TEST(DagParameters, GateRecordsStopOnUnboundSymbols) {
  QuantumDAG dag(1, 0);
  dag.add_op(OpKind::H, {0});
  dag.add_op(rot(OpKind::Rx, ParamExpr(ExprNode::unary(ExprOp::Sin, var("t")))), {0});
  // The stop comes from evaluating the Rx angle sin(t) while t is unbound.
  EXPECT_EQ(test::stop_message([&] { (void)dag.to_gate_records(); }),
            "Cannot evaluate unbound variable 't'. Call dag.bind() first.");
  // A Custom's own parameters are not exported, so its symbols do not matter.
  QuantumDAG custom(1, 0);
  custom.add_op(OpType::custom("g", {var("t")}), {0});
  EXPECT_EQ(custom.to_gate_records(), (std::vector<NamedGate>{{"unknown", {0}, {}}}));
}

TEST(DagParameters, ForgottenNodesLeaveTheirNamesInPlace) {
  QuantumDAG dag(2, 1);
  // a fills two of the U gate's three slots.
  const std::uint32_t a = dag.add_op(OpType(OpKind::U, {var("a"), var("b"), var("a")}), {0});
  const std::uint32_t b = dag.add_op(rot(OpKind::Rzz, var("b")), {0, 1});
  // Forgetting node a removes it from both lists, leaving a's list empty and b's holding only the
  // Rzz node; both names remain.
  dag.forget_node_params(a);
  EXPECT_EQ(dag.parameter_names(), (Names{"a", "b"}));
  EXPECT_TRUE(dag.params().nodes("a")->empty());
  EXPECT_EQ(*dag.params().nodes("b"), (std::vector<std::uint32_t>{b}));
  // The node, moved to a fresh index by hand, is found again by name.
  DagNode moved = *dag.remove_node(a);
  const std::uint32_t again = dag.add_node(std::move(moved));
  // Re-registering puts the node at its new index back under a and b.
  dag.register_node_params(again);
  // Both a slots take 0.5; b stays a symbol because the map lacks it.
  dag.update_parameters({{"a", 0.5}});
  EXPECT_EQ(dag.node(again)->op, OpType(OpKind::U, {0.5, var("b"), 0.5}));

  // An empty copy keeps counts, metadata and the names with their ids, but no nodes.
  dag.set_name("c");
  dag.set_optimization_level(3);
  // Records b as the last node on classical bit 0; empty_like does not carry this over.
  dag.set_cbit_last(0, b);
  EXPECT_EQ(dag.cbit_last()[0], b);
  const QuantumDAG empty = dag.empty_like();
  EXPECT_EQ(empty.n_qubits(), 2u);
  EXPECT_EQ(empty.n_cbits(), 1u);
  EXPECT_EQ(empty.name(), "c");
  EXPECT_EQ(empty.optimization_level(), 3);
  // The ids survive, while the node lists come over empty.
  EXPECT_EQ(empty.params().ids(), dag.params().ids());
  EXPECT_TRUE(empty.params().nodes("b")->empty());
  EXPECT_EQ(empty.gate_count(), 0u);
  EXPECT_FALSE(empty.cbit_last()[0].has_value());
  // set_cbit_last checks the bit against n_cbits, which is 1 here.
  EXPECT_EQ(test::stop_message([&] { dag.set_cbit_last(1, std::nullopt); }), "Classical bit 1 out of range");
}

TEST(DagParameters, AppendedCopiesKeepTemplateConditionAndBits) {
  QuantumDAG src(2, 2);
  const std::uint32_t m = src.add_measure(1, 0);
  const std::uint32_t g = src.add_gate_cond(rot(OpKind::Rzz, var("t")), Q{0, 1}, 0, 1);
  // Before copying, the conditional Rzz has op bound to 0.25 while its template stays symbolic.
  src.update_parameters({{"t", 0.25}});
  QuantumDAG copy = src.empty_like();
  // append_node carries over clbits, condition, the current op and the template.
  const std::uint32_t m2 = copy.append_node(*src.node(m));
  const std::uint32_t g2 = copy.append_node(*src.node(g));
  EXPECT_EQ(copy.node(m2)->clbits, Q{0});
  EXPECT_EQ(copy.node(g2)->condition, (Condition{0, 1}));
  EXPECT_EQ(copy.node(g2)->op, rot(OpKind::Rzz, 0.25));
  // The conditional gate becomes the last node on bit 0, after the measurement.
  EXPECT_EQ(copy.cbit_last()[0], g2);
  // The measurement is listed once for each edge that leads into g2.
  EXPECT_EQ(copy.predecessor_ops(g2), (std::vector<std::uint32_t>{m2, m2}));
  // The template's symbol is registered, so the copy rebinds like the original.
  copy.update_parameters({{"t", 0.5}});
  // The copy registered t for g2, so rebinding works there as in the source.
  EXPECT_EQ(copy.node(g2)->op, rot(OpKind::Rzz, 0.5));
  DagNode bad = *src.node(m);
  bad.clbits = {2};
  // The copy has two classical bits, so bit 2 is refused.
  EXPECT_EQ(test::stop_message([&] { copy.append_node(bad); }), "Classical bit 2 out of range");
}

}  // namespace
}  // namespace kq
