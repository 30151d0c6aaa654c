#pragma once
// Names of the expression node forms in the "param_exprs" key.
#include <optional>
#include <string_view>

#include "kq/ir/circuit/param_expr.h"

namespace kq::json {

/// "Add", "Sub", "Mul", "Div", "Neg", "Sin", "Cos" or "Exp".
std::string_view expr_op_name(ExprOp op);

/// The form named `name` (exact, case-sensitive), or none.
std::optional<ExprOp> expr_op_from_name(std::string_view name);

/// The names in form order, as listed in the unknown-form message.
inline constexpr std::string_view kExprOpNames[] = {"Add", "Sub", "Mul", "Div", "Neg", "Sin", "Cos", "Exp"};

}  // namespace kq::json
