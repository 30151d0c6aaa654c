#pragma once
// Gate parameters: a number, a named symbol filled in later, or an expression tree over
// both. Values own their whole tree; every copy is deep.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kq {

/// Values to bind, by symbol name (exact, case-sensitive match).
using ParamValues = std::unordered_map<std::string, double>;

struct ExprNode;

/// A named symbol. `name` is the binding key; `id` travels with it (equality, debug text)
/// but is never used for lookup.
struct Variable {
  std::string name;
  std::uint64_t id = 0;
};

/// A gate parameter: `Const`, `Variable` or `Expr`.
class ParamExpr {
 public:
  enum class Form : std::uint8_t { Const, Variable, Expr };

  /// Const 0.0.
  ParamExpr() : v_(0.0) {}
  ParamExpr(double value) : v_(value) {}  // NOLINT: numbers are the common case
  ParamExpr(Variable var) : v_(std::move(var)) {}  // NOLINT
  explicit ParamExpr(ExprNode node);

  static ParamExpr constant(double value) { return ParamExpr(value); }
  static ParamExpr variable(std::string name, std::uint64_t id = 0) {
    return ParamExpr(Variable{std::move(name), id});
  }

  ParamExpr(const ParamExpr& other);
  ParamExpr(ParamExpr&&) noexcept = default;
  ParamExpr& operator=(const ParamExpr& other);
  ParamExpr& operator=(ParamExpr&&) noexcept = default;
  ~ParamExpr();

  Form form() const { return static_cast<Form>(v_.index()); }
  bool is_variable() const { return form() == Form::Variable; }
  /// The number of a `Const`. Precondition: form() == Const.
  double const_value() const;
  /// The symbol of a `Variable`. Precondition: form() == Variable.
  const Variable& variable() const;
  /// The tree of an `Expr`. Precondition: form() == Expr.
  const ExprNode& node() const;

  /// Deep copy (same as the copy constructor).
  ParamExpr clone() const { return *this; }

  /// Structural equality: Const by double comparison (NaN equals nothing, 0.0 == -0.0),
  /// Variable by name bytes and id, Expr node by node.
  bool eq(const ParamExpr& other) const;
  friend bool operator==(const ParamExpr& a, const ParamExpr& b) { return a.eq(b); }

  /// Debug text, e.g. Const(0.5), Variable { name: "t", id: 0 }, Expr(Sin(Const(1.0))).
  std::string debug_text() const;

  /// The number when no symbol occurs (Const, or an Expr without Variable), else none.
  std::optional<double> is_const() const;

  /// Symbol names in tree order (left operand first), duplicates kept.
  std::vector<std::string> variable_names() const;

  /// Replaces known symbols by constants and folds every subtree left without symbols.
  ParamExpr bind(const ParamValues& values) const;

  /// The number. Stops the call on a symbol:
  /// "Cannot evaluate unbound variable '{}'. Call dag.bind() first."
  double value() const;

 private:
  std::variant<double, Variable, std::unique_ptr<ExprNode>> v_;
};

/// Expression node forms, numbered 0 to 7.
enum class ExprOp : std::uint8_t { Add, Sub, Mul, Div, Neg, Sin, Cos, Exp };

/// An expression node: two operands for Add, Sub, Mul, Div; one (`a`) for the others.
struct ExprNode {
  ExprOp op = ExprOp::Add;
  ParamExpr a;
  ParamExpr b;

  static ExprNode binary(ExprOp op, ParamExpr a, ParamExpr b);
  static ExprNode unary(ExprOp op, ParamExpr a);

  /// Number of operands of the form (1 or 2).
  int arity() const { return op <= ExprOp::Div ? 2 : 1; }

  bool eq(const ExprNode& other) const;
  /// A node of the same form whose operands went through ParamExpr::bind.
  ExprNode bind(const ParamValues& values) const;
  /// The node's number, or none when a symbol occurs anywhere in it.
  std::optional<double> try_evaluate() const;
  /// The node's number; stops the call on the first symbol met (depth-first, left first).
  double evaluate() const;
  std::string debug_text() const;
};

/// Shortest round-trip decimal text of a double: exponent form (1e-5, 1.5e16) for a
/// magnitude of 1e16 or more or below 1e-4 (zero excepted), else plain with at least one
/// fraction digit (2.0, 0.25); NaN, inf, -inf.
std::string number_text(double x);

/// `s` in double quotes with backslash escapes for quotes, backslashes and control
/// characters (C0, DEL and the C1 range U+0080 to U+009F as \u{hex}).
std::string quoted_text(std::string_view s);

}  // namespace kq
