/*
 * Maps each expression form to its name by indexing kExprOpNames, and maps names back by scanning
 * that same table.
 */
#include "kq/ir/interchange/json/json_expr_names.h"

#include <cstddef>

namespace kq::json {

std::string_view expr_op_name(ExprOp op) { return kExprOpNames[static_cast<std::size_t>(op)]; }

std::optional<ExprOp> expr_op_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kExprOpNames); ++i) {
    // The match's position in the table is the form's value.
    if (kExprOpNames[i] == name) return static_cast<ExprOp>(i);
  }
  return std::nullopt;
}

}  // namespace kq::json
