/*
 * Tests for gate parameters: the decimal text of doubles, debug text, structural equality, binding
 * with constant folding, evaluation, and the order in which symbol names are found. The helpers
 * below build Const, Variable and Expr values briefly, so each case can be checked against a
 * literal expected result.
 */
#include "kq/ir/circuit/param_expr.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"

namespace kq {
namespace {

using test::stop_message;

// Builds a Variable parameter with an optional id; the id never affects binding.
ParamExpr var(const char* name, std::uint64_t id = 0) { return ParamExpr::variable(name, id); }
// Plain doubles passed as `a` or `b` become Const operands through the implicit ParamExpr(double)
// constructor, so bin(ExprOp::Add, 1.0, 2.0) is Add(Const(1.0), Const(2.0)).
ParamExpr bin(ExprOp op, ParamExpr a, ParamExpr b) { return ParamExpr(ExprNode::binary(op, std::move(a), std::move(b))); }
ParamExpr un(ExprOp op, ParamExpr a) { return ParamExpr(ExprNode::unary(op, std::move(a))); }

// The cases sit on both sides of each exponent boundary. 1e16 switches to exponent form, while
// 9999999999999998.0 just below it stays plain. 0.0001 stays plain, while 9.999e-5 just below it
// switches. -0.0 keeps its sign, and 5e-324 checks the smallest subnormal.
TEST(NumberText, ShortestRoundTripWithExponentRule) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e-5, "1e-5"},
      {1.5e16, "1.5e16"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {9.999e-5, "9.999e-5"},
      {-123.456, "-123.456"},
      {1.0 / 3.0, "0.3333333333333333"},
      {3.141592653589793, "3.141592653589793"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-2.5e-7, "-2.5e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // The expected text is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << c.text;
}

TEST(ParamExpr, DebugTexts) {
  const struct {
    ParamExpr p;
    const char* text;
  } cases[] = {
      {ParamExpr(0.5), "Const(0.5)"},
      {var("t"), R"(Variable { name: "t", id: 0 })"},
      {var("a\"b\\c\n", 7), R"(Variable { name: "a\"b\\c\n", id: 7 })"},
      {un(ExprOp::Sin, var("t")), R"(Expr(Sin(Variable { name: "t", id: 0 })))"},
      {bin(ExprOp::Div, 1.0, bin(ExprOp::Mul, 2.0, var("x", 3))),
       R"(Expr(Div(Const(1.0), Expr(Mul(Const(2.0), Variable { name: "x", id: 3 })))))"},
      {un(ExprOp::Neg, un(ExprOp::Exp, 1e-7)), "Expr(Neg(Expr(Exp(Const(1e-7)))))"},
      {bin(ExprOp::Sub, un(ExprOp::Cos, 0.0), bin(ExprOp::Add, 1.0, 2.0)),
       "Expr(Sub(Expr(Cos(Const(0.0))), Expr(Add(Const(1.0), Const(2.0)))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.debug_text(), c.text);
}

TEST(ParamExpr, EqualityIsStructural) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(ParamExpr(0.0) == ParamExpr(-0.0));
  EXPECT_FALSE(ParamExpr(nan) == ParamExpr(nan));
  EXPECT_FALSE(var("a", 0) == var("a", 1));
  EXPECT_FALSE(var("a") == var("b"));
  EXPECT_FALSE(ParamExpr(0.5) == bin(ExprOp::Add, 0.25, 0.25));
  EXPECT_TRUE(bin(ExprOp::Add, var("a"), 1.0) == bin(ExprOp::Add, var("a"), 1.0));
  EXPECT_FALSE(bin(ExprOp::Add, var("a"), 1.0) == bin(ExprOp::Sub, var("a"), 1.0));
  EXPECT_FALSE(bin(ExprOp::Add, var("a"), 1.0) == bin(ExprOp::Add, 1.0, var("a")));
  // A deep copy is independent and equal.
  ParamExpr original = bin(ExprOp::Mul, var("t"), un(ExprOp::Sin, var("u")));
  // The copy is taken before `original` is overwritten. If the tree were shared, the copy's names
  // would change with it.
  ParamExpr copy = original.clone();
  EXPECT_TRUE(copy == original);
  original = ParamExpr(1.0);
  // After `original` is replaced by a constant, the copy still yields t then u, showing it owns
  // its own tree.
  EXPECT_EQ(copy.variable_names(), (std::vector<std::string>{"t", "u"}));
}

// bind replaces known names with constants and folds any subtree that no longer holds a symbol. It
// works even with an empty map.
TEST(ParamExpr, BindFoldsConstantSubtrees) {
  const ParamValues none;
  const ParamValues b3{{"b", 3.0}};
  // Add(1, 2) folds even with no values.
  EXPECT_TRUE(bin(ExprOp::Add, 1.0, 2.0).bind(none) == ParamExpr(3.0));
  // Add(a, Mul(2, b)) with b = 3: the product folds, the sum stays symbolic.
  const ParamExpr e = bin(ExprOp::Add, var("a"), bin(ExprOp::Mul, 2.0, var("b")));
  // Worked example: with b = 3, Mul(2, b) becomes Mul(2, 3) and folds to 6. The sum keeps the
  // unbound `a`, so the result is Add(a, Const(6)), not a constant.
  EXPECT_TRUE(e.bind(b3) == bin(ExprOp::Add, var("a"), 6.0));
  // Ids play no part in binding.
  EXPECT_TRUE(var("b", 1).bind(b3) == ParamExpr(3.0));
  // Lookup is by name only, so ids 1 and 2 both bind to 3.0. A name absent from the map stays a
  // Variable with its id.
  EXPECT_TRUE(var("b", 2).bind(b3) == ParamExpr(3.0));
  EXPECT_TRUE(var("c", 2).bind(b3) == var("c", 2));
  // Names match case-sensitively.
  EXPECT_TRUE(var("B").bind(b3) == var("B"));
  // NaN binds to a constant that is unequal to itself.
  const ParamExpr n = var("a").bind({{"a", std::nan("")}});
  // The bound value is a Const even though its number is NaN.
  EXPECT_EQ(n.form(), ParamExpr::Form::Const);
  // n == n is false because Const equality is double equality and NaN is unequal to itself.
  EXPECT_FALSE(n == n);
}

// is_const returns an optional. It holds the number only when no Variable occurs anywhere in the
// tree.
TEST(ParamExpr, EvaluationAndConstTest) {
  EXPECT_EQ(ParamExpr(2.5).is_const(), 2.5);
  EXPECT_EQ(var("a").is_const(), std::nullopt);
  EXPECT_EQ(un(ExprOp::Neg, bin(ExprOp::Add, var("a"), 1.0)).is_const(), std::nullopt);
  // Dividing by zero follows IEEE arithmetic and gives +inf; it does not stop the call.
  const ParamExpr d = bin(ExprOp::Div, 1.0, 0.0);
  EXPECT_EQ(d.value(), std::numeric_limits<double>::infinity());
  // is_const folds the same tree to the same infinity.
  EXPECT_EQ(d.is_const(), std::numeric_limits<double>::infinity());
  // Each form against the library function it names.
  const struct {
    ParamExpr p;
    double expected;
  } cases[] = {
      {bin(ExprOp::Add, 0.1, 0.2), 0.1 + 0.2},   {bin(ExprOp::Sub, 0.1, 0.3), 0.1 - 0.3},
      {bin(ExprOp::Mul, 0.1, 3.0), 0.1 * 3.0},   {bin(ExprOp::Div, 1.0, 3.0), 1.0 / 3.0},
      {un(ExprOp::Neg, 0.0), -0.0},              {un(ExprOp::Sin, 0.7), std::sin(0.7)},
      {un(ExprOp::Cos, 0.7), std::cos(0.7)},     {un(ExprOp::Exp, 0.7), std::exp(0.7)},
  };
  // Each result must equal the standard library's value exactly, not within a tolerance.
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.value(), c.expected) << c.p.debug_text();
    // EXPECT_EQ treats 0.0 and -0.0 as equal. The signbit check is what confirms Neg(0.0) yields
    // -0.0.
    EXPECT_EQ(std::signbit(c.p.value()), std::signbit(c.expected)) << c.p.debug_text();
    // value(), node().evaluate() and node().try_evaluate() must agree on every form.
    EXPECT_EQ(c.p.node().evaluate(), c.expected);
    EXPECT_EQ(c.p.node().try_evaluate(), c.expected);
  }
}

TEST(ParamExpr, UnboundSymbolStopsNamingTheFirstOneMet) {
  const char* fmt = "Cannot evaluate unbound variable '{}'. Call dag.bind() first.";
  // Builds the expected message by putting the symbol name in place of "{}" in the format text.
  const auto msg = [&](const char* n) { return std::string(fmt).replace(std::string(fmt).find("{}"), 2, n); };
  // Evaluation is depth-first with the left operand first. Sub(a, b) names a. Sub(1, b) names b,
  // since the constant raises nothing. Add(Sin(x), y) names x from inside the left subtree.
  EXPECT_EQ(stop_message([] { (void)bin(ExprOp::Sub, var("a"), var("b")).node().evaluate(); }), msg("a"));
  EXPECT_EQ(stop_message([] { (void)bin(ExprOp::Sub, 1.0, var("b")).node().evaluate(); }), msg("b"));
  EXPECT_EQ(stop_message([] { (void)var("t").value(); }), msg("t"));
  EXPECT_EQ(stop_message([] { (void)bin(ExprOp::Add, un(ExprOp::Sin, var("x")), var("y")).value(); }), msg("x"));
  // try_evaluate reports the same unbound case as none instead of stopping.
  EXPECT_EQ(bin(ExprOp::Sub, var("a"), var("b")).node().try_evaluate(), std::nullopt);
}

TEST(ParamExpr, VariableNamesInTreeOrder) {
  EXPECT_TRUE(ParamExpr(1.0).variable_names().empty());
  // Duplicates are kept, so Mul(t, t) yields t twice.
  EXPECT_EQ(bin(ExprOp::Mul, var("t"), var("t")).variable_names(), (std::vector<std::string>{"t", "t"}));
  // The left subtree Cos(z) comes before the right subtree Sub(a, m), giving z, a, m.
  EXPECT_EQ(bin(ExprOp::Add, un(ExprOp::Cos, var("z")), bin(ExprOp::Sub, var("a"), var("m"))).variable_names(),
            (std::vector<std::string>{"z", "a", "m"}));
}

}  // namespace
}  // namespace kq
