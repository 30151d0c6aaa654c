#pragma once
// Gate names as QuantumDAG.add_gate takes them: the parser from a lower-cased name and
// parameter values to an operation.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kq/ir/circuit/op_type.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq::bind {

/// The operation `lower_name` (already lower-cased) stands for. A kind with one angle takes
/// params[0], one with three takes params[0..2], each missing one Const 0.0; further values
/// are ignored. An unknown name gives the unknown-gate text naming it.
std::expected<kq::OpType, std::string> parse_gate_op(std::string_view lower_name,
                                                     std::span<const kq::ParamExpr> params);

}  // namespace kq::bind
