#pragma once
// Gate names: the kind a name stands for in one dialect (a name column of the gate
// catalogue), the name a written dialect gives a kind, and each read dialect's parser from
// a name and its parameters to an operation. Each dialect keeps its own case rule and its
// own answer to unknown names.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq {

/// The names of `info` in `dialect`'s column, in column order (none for an empty entry; a
/// written dialect's one entry whole).
std::vector<std::string_view> dialect_names(const GateInfo& info, NameDialect dialect);

/// The text a written dialect puts for `kind` ("h", "inv @ sx"), or empty when the kind
/// is written otherwise or not at all.
std::string_view written_name(NameDialect dialect, OpKind kind);

/// The kind `name` stands for in `dialect`, or none. Exact match: `name` must already be
/// case-folded the way the dialect folds (every read column holds lower-case text but the
/// tableau's, which folds nothing).
std::optional<OpKind> kind_named(NameDialect dialect, std::string_view name);

/// `kind` with its angles taken from `params` in order: missing ones Const 0.0, further
/// values ignored; a kind without angles ignores them all.
template <class Param>
OpType with_leading_angles(OpKind kind, std::span<const Param> params) {
  const std::uint8_t n = gate_info(kind).n_params;
  if (n == 0) return OpType(kind);
  std::vector<ParamExpr> angles;
  angles.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < params.size()) {
      angles.emplace_back(params[i]);
    } else {
      angles.emplace_back(0.0);
    }
  }
  return OpType(kind, std::move(angles));
}

/// The operation QuantumDAG.add_gate makes of `lower_name` (already lower-cased with full
/// Unicode lower-casing) and `params`; an unknown name gives the unknown-gate text naming it.
std::expected<OpType, Error> parse_add_gate_op(std::string_view lower_name, std::span<const ParamExpr> params);

/// The operation GateSequence.to_dag makes of a stored gate: its name matched after
/// folding ASCII letters, an unknown name a Custom operation of that name (as stored)
/// carrying every parameter.
OpType gate_list_op(std::string_view name, std::span<const double> params);

}  // namespace kq
