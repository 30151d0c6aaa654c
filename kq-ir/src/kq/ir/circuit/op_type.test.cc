/*
 * Checks OpType against the catalogue and its own rules: names, arity, debug texts, payload
 * preconditions, structural equality and binding, using one sample operation per kind.
 */
#include "kq/ir/circuit/op_type.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"

namespace kq {
namespace {

// An operation of each kind with distinct parameters, for table-driven checks.
OpType sample(OpKind k) {
  // Kinds with one angle get 0.5 and kinds with three get 1, 2, 3. The rest become a Custom, a 4x4
  // Unitary, or the bare kind.
  switch (gate_info(k).n_params) {
    case 1: return OpType(k, {ParamExpr(0.5)});
    case 3: return OpType(k, {ParamExpr(1.0), ParamExpr(2.0), ParamExpr(3.0)});
    default: break;
  }
  if (k == OpKind::Custom) return OpType::custom("foo", {ParamExpr(1.0), ParamExpr::variable("t")});
  if (k == OpKind::Unitary) return OpType::unitary(Matrix::Identity(4, 4));
  return OpType(k);
}

TEST(OpType, NamesArityAndDebugTextByKind) {
  const struct {
    OpKind kind;
    const char* name;
    std::uint64_t arity;
    const char* debug;
  } cases[] = {
      {OpKind::H, "H", 1, "H"},
      {OpKind::SXdg, "SXdg", 1, "SXdg"},
      {OpKind::Rx, "Rx", 1, "Rx(Const(0.5))"},
      {OpKind::U, "U", 1, "U(Const(1.0), Const(2.0), Const(3.0))"},
      {OpKind::P, "P", 1, "P(Const(0.5))"},
      {OpKind::CNOT, "CNOT", 2, "CNOT"},
      {OpKind::ISWAP, "iSWAP", 2, "ISWAP"},
      {OpKind::CP, "CP", 2, "CP(Const(0.5))"},
      {OpKind::Cu, "Cu", 2, "Cu(Const(1.0), Const(2.0), Const(3.0))"},
      {OpKind::CSWAP, "CSWAP", 3, "CSWAP"},
      {OpKind::Measure, "Measure", 1, "Measure"},
      {OpKind::MeasureAll, "MeasureAll", 0, "MeasureAll"},
      {OpKind::Barrier, "Barrier", 0, "Barrier"},
      {OpKind::Reset, "Reset", 1, "Reset"},
      {OpKind::Input, "Input", 0, "Input"},
      {OpKind::Output, "Output", 0, "Output"},
      {OpKind::Custom, "foo", 0, R"(Custom("foo", [Const(1.0), Variable { name: "t", id: 0 }]))"},
      {OpKind::Unitary, "UNITARY", 2, nullptr},
  };
  for (const auto& c : cases) {
    const OpType op = sample(c.kind);
    EXPECT_EQ(op.name(), c.name);
    EXPECT_EQ(op.num_qubits(), c.arity) << c.name;
    if (c.debug) {
      EXPECT_EQ(op.debug_text(), c.debug);
    }
  }
  // A Unitary's debug text lists every entry; this is why the table skips the 4x4 sample's text.
  EXPECT_EQ(OpType::unitary(Matrix::Identity(2, 2)).debug_text(),
            "Unitary(Matrix { data: [Complex { re: 1.0, im: 0.0 }, Complex { re: 0.0, im: 0.0 }, "
            "Complex { re: 0.0, im: 0.0 }, Complex { re: 1.0, im: 0.0 }], rows: 2, cols: 2 })");
  EXPECT_EQ(OpType::custom("", {}).name(), "");
  EXPECT_EQ(OpType::custom("", {}).debug_text(), R"(Custom("", []))");
}

// The catalogue must list exactly one record per kind, in enum order. Custom's name is skipped
// because the sample's "foo" is not the catalogue name.
TEST(OpType, EveryKindMatchesItsCatalogueRecord) {
  const auto cat = gate_catalogue();
  ASSERT_EQ(cat.size(), static_cast<std::size_t>(kOpKindCount));
  for (int i = 0; i < kOpKindCount; ++i) {
    const GateInfo& g = cat[static_cast<std::size_t>(i)];
    EXPECT_EQ(static_cast<int>(g.kind), i);
    const OpType op = sample(g.kind);
    EXPECT_EQ(op.kind(), g.kind);
    if (g.kind != OpKind::Custom) {
      EXPECT_EQ(op.params().size(), g.n_params) << g.debug_name;
      EXPECT_EQ(op.name(), g.name);
    }
    EXPECT_TRUE(op == op.clone()) << g.debug_name;
  }
}

TEST(OpType, UnitaryArityIsTheTruncatedLogOfTheRowCount) {
  const struct {
    Eigen::Index rows;
    std::uint64_t arity;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {8, 3}, {1024, 10}};
  for (const auto& c : cases) EXPECT_EQ(OpType::unitary(Matrix::Zero(c.rows, c.rows)).num_qubits(), c.arity);
}

TEST(OpType, ParamsInPayloadOrder) {
  EXPECT_TRUE(OpType(OpKind::CNOT).params().empty());
  EXPECT_TRUE(OpType(OpKind::Measure).params().empty());
  EXPECT_TRUE(OpType::unitary(Matrix::Identity(2, 2)).params().empty());
  const OpType cu(OpKind::Cu, {ParamExpr::variable("th"), ParamExpr::variable("ph"), ParamExpr::variable("la")});
  ASSERT_EQ(cu.params().size(), 3u);
  EXPECT_EQ(cu.params()[0].variable().name, "th");
  EXPECT_EQ(cu.params()[2].variable().name, "la");
  EXPECT_THROW(OpType(OpKind::Rx), InternalFailure);
  EXPECT_THROW(OpType(OpKind::U, {ParamExpr(1.0)}), InternalFailure);
}

TEST(OpType, EqualityAndBinding) {
  const OpType direct(OpKind::Rx, {ParamExpr(0.5)});
  const OpType folded(OpKind::Rx, {ParamExpr(ExprNode::binary(ExprOp::Add, 0.25, 0.25))});
  EXPECT_FALSE(direct == folded);
  // Binding folds Add(0.25, 0.25) into the constant 0.5, so the two are equal once both are bound,
  // even with an empty or unused value map.
  EXPECT_TRUE(direct.bind({}) == folded.bind({{"unused", 1.0}}));
  EXPECT_FALSE(OpType(OpKind::Rx, {ParamExpr(0.5)}) == OpType(OpKind::Ry, {ParamExpr(0.5)}));
  EXPECT_FALSE(OpType(OpKind::U, {1.0, 2.0, 3.0}) == OpType(OpKind::U, {1.0, 2.0, 4.0}));
  const OpType nan(OpKind::P, {ParamExpr(std::nan(""))});
  // NaN != NaN, so an operation holding a NaN angle is not equal to its own copy.
  EXPECT_FALSE(nan == nan.clone());
  // Custom keeps its name and binds each element.
  const OpType c = OpType::custom("g", {ParamExpr::variable("a"), ParamExpr(ExprNode::unary(ExprOp::Neg, ParamExpr::variable("b")))});
  const OpType cb = c.bind({{"a", 1.0}, {"b", 2.0}});
  // Neg(b) with b = 2 folds to the constant -2.
  EXPECT_TRUE(cb == OpType::custom("g", {1.0, -2.0}));
  EXPECT_FALSE(OpType::custom("g", {1.0}) == OpType::custom("h", {1.0}));
  EXPECT_FALSE(OpType::custom("g", {1.0}) == OpType::custom("g", {1.0, 2.0}));
  // Unitary: compared entry by entry; binding copies it.
  Matrix m = Matrix::Identity(2, 2);
  const OpType u = OpType::unitary(m);
  EXPECT_TRUE(u.bind({{"a", 1.0}}) == u);
  m(1, 0) = Complex(0.0, 1e-300);
  EXPECT_FALSE(OpType::unitary(m) == u);
  EXPECT_FALSE(OpType::unitary(Matrix::Identity(2, 2)) == OpType::unitary(Matrix::Identity(2, 3)));
}

}  // namespace
}  // namespace kq
