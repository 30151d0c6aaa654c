/*
 * Computes derivatives for gradients in two ways. A parameter expression is differentiated in
 * forward mode by recursing over its tree with Dual pairs of value and slope. A gate matrix is
 * differentiated with respect to one numeric angle by the two-point shift rule. The anonymous
 * helpers give each gate kind's angle frequency and rebuild a gate with one angle moved, and
 * angle_derivative joins them.
 */
#include "kq/ir/adjoint/param_derivative.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kq/ir/base/failure.h"

namespace kq::adjoint {
namespace {

// Gives frequency 1 for R1, P and CP, and for U and Cu in slots other than 0. It gives 0.5 for
// slot 0 of U and Cu and for every other kind.
double angle_frequency(OpKind kind, std::size_t slot) {
  switch (kind) {
    case OpKind::R1:
    case OpKind::P:
    case OpKind::CP:
      return 1.0;
    case OpKind::U:
    case OpKind::Cu:
      return slot == 0 ? 0.5 : 1.0;  // theta is a half angle, phi and lambda are phases
    default:
      return 0.5;
  }
}

// Turns every parameter into a constant through value(), then adds shift to the one in slot. The
// index is not range-checked here, so the caller checks the slot first.
OpType with_angle(const OpType& op, std::size_t slot, double shift) {
  std::vector<ParamExpr> angles;
  for (const ParamExpr& p : op.params()) angles.emplace_back(p.value());
  angles[slot] = ParamExpr(angles[slot].const_value() + shift);
  return OpType(op.kind(), std::move(angles));
}

}  // namespace

std::optional<Dual> differentiate(const ParamExpr& expr, const ParamValues& values, std::string_view wrt) {
  switch (expr.form()) {
    case ParamExpr::Form::Const:
      return Dual{expr.const_value(), 0.0};
    case ParamExpr::Form::Variable: {
      const std::string& name = expr.variable().name;
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return Dual{it->second, name == wrt ? 1.0 : 0.0};
    }
    case ParamExpr::Form::Expr:
      break;
  }
  // Only Expr nodes reach this point. For unary ops b keeps its zero default and is never read.
  const ExprNode& node = expr.node();
  const auto a = differentiate(node.a, values, wrt);
  if (!a) return std::nullopt;
  Dual b;
  if (node.arity() == 2) {
    const auto rb = differentiate(node.b, values, wrt);
    if (!rb) return std::nullopt;
    b = *rb;
  }
  switch (node.op) {
    case ExprOp::Add: return Dual{a->value + b.value, a->slope + b.slope};
    case ExprOp::Sub: return Dual{a->value - b.value, a->slope - b.slope};
    case ExprOp::Mul: return Dual{a->value * b.value, a->slope * b.value + a->value * b.slope};
    case ExprOp::Div:
      return Dual{a->value / b.value, (a->slope * b.value - a->value * b.slope) / (b.value * b.value)};
    case ExprOp::Neg: return Dual{-a->value, -a->slope};
    case ExprOp::Sin: return Dual{std::sin(a->value), std::cos(a->value) * a->slope};
    case ExprOp::Cos: return Dual{std::cos(a->value), -std::sin(a->value) * a->slope};
    case ExprOp::Exp: {
      const double e = std::exp(a->value);
      return Dual{e, e * a->slope};
    }
  }
  // Reached only when node.op matches none of the cases above.
  return std::nullopt;
}

Matrix angle_derivative(const OpType& op, std::size_t slot) {
  KQ_CHECK(slot < op.params().size(), "angle {} of {} out of range", slot, op.message_text());
  const double w = angle_frequency(op.kind(), slot);
  // Example: w = 0.5 gives a shift of pi and a factor of 0.25, while w = 1 gives a shift of pi/2
  // and a factor of 0.5.
  const double shift = std::numbers::pi / (2.0 * w);
  return (with_angle(op, slot, shift).matrix() - with_angle(op, slot, -shift).matrix()) * (w / 2.0);
}

}  // namespace kq::adjoint
