#pragma once
// Derivatives for the general gradient path: of a parameter expression with respect to one
// symbol (forward mode over the expression tree), and of a gate matrix with respect to one
// of its angles.
#include <cstddef>
#include <optional>
#include <string_view>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq::adjoint {

/// A value with its derivative along one symbol.
struct Dual {
  double value = 0.0;
  double slope = 0.0;
};

/// The expression's value at `values` and its derivative with respect to the symbol `wrt`
/// (summed over every occurrence); nullopt when a symbol has no value.
std::optional<Dual> differentiate(const ParamExpr& expr, const ParamValues& values, std::string_view wrt);

/// dU/dx for angle `slot` of `op`, whose parameters are all numbers. Each kind's entries
/// are trigonometric in its angles with one frequency w per angle (1/2 for rotation angles,
/// 1 for phases), so the derivative is exact from two shifted matrices:
/// w/2 * (U(x + pi/(2w)) - U(x - pi/(2w))).
Matrix angle_derivative(const OpType& op, std::size_t slot);

}  // namespace kq::adjoint
