/*
 * Evaluates one flat parameter expression in a single forward pass. Each node's value is computed
 * from operand values already stored in the scratch buffer, which is indexed relative to the
 * range's start. The value of the range's last node, its root, is returned.
 */
#include "kq/ir/interchange/qasm/qasm_expr.h"

#include <cmath>

namespace kq::qasm {

std::optional<double> evaluate(std::span<const ExprNode> nodes, ExprRange range, std::span<const double> params,
                               std::vector<double>& scratch) {
  scratch.resize(range.end - range.begin);
  const auto at = [&](std::uint32_t i) { return scratch[i - range.begin]; };
  for (std::uint32_t i = range.begin; i < range.end; ++i) {
    const ExprNode& n = nodes[i];
    double v = 0.0;
    switch (n.op) {
      case ExprOp::Number: v = n.value; break;
      case ExprOp::Param: v = params[n.a]; break;
      case ExprOp::Neg: v = -at(n.a); break;
      case ExprOp::Sin: v = std::sin(at(n.a)); break;
      case ExprOp::Cos: v = std::cos(at(n.a)); break;
      case ExprOp::Tan: v = std::tan(at(n.a)); break;
      case ExprOp::Exp: v = std::exp(at(n.a)); break;
      case ExprOp::Ln: v = std::log(at(n.a)); break;
      case ExprOp::Sqrt: v = std::sqrt(at(n.a)); break;
      case ExprOp::Add: v = at(n.a) + at(n.b); break;
      case ExprOp::Sub: v = at(n.a) - at(n.b); break;
      case ExprOp::Mul: v = at(n.a) * at(n.b); break;
      case ExprOp::Div:
        // Both +0.0 and -0.0 compare equal to 0.0, so either divisor yields no value instead of an
        // infinity.
        if (at(n.b) == 0.0) return std::nullopt;
        v = at(n.a) / at(n.b);
        break;
      case ExprOp::Pow: v = std::pow(at(n.a), at(n.b)); break;
    }
    scratch[i - range.begin] = v;
  }
  return scratch.back();
}

}  // namespace kq::qasm
