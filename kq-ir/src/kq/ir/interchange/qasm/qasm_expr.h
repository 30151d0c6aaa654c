#pragma once
// Parameter expressions of OpenQASM 2, stored flat: every node follows its operands, so
// one expression is a contiguous run of nodes ending in its root and evaluates in a
// single forward pass, however long a chain like 1+1+...+1 gets.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kq::qasm {

enum class ExprOp : std::uint8_t {
  Number,  ///< `value`
  Param,   ///< parameter `a` of the enclosing gate definition
  Neg, Sin, Cos, Tan, Exp, Ln, Sqrt,  ///< one operand `a`
  Add, Sub, Mul, Div, Pow,            ///< operands `a`, `b`
};

struct ExprNode {
  ExprOp op = ExprOp::Number;
  std::uint32_t a = 0;  ///< node index (absolute), or parameter number for Param
  std::uint32_t b = 0;
  double value = 0.0;
};

/// Nodes [begin, end) of one expression; the root is the last.
struct ExprRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

/// The value of `range` over `nodes`, with Param k reading `params[k]`, or none on a
/// division by zero (positive or negative zero). `scratch` is reused between calls.
std::optional<double> evaluate(std::span<const ExprNode> nodes, ExprRange range, std::span<const double> params,
                               std::vector<double>& scratch);

}  // namespace kq::qasm
