/*
 * Represents a parameter as a constant, a named variable, or an owned expression tree whose nodes
 * hold ParamExpr operands. A single recursive evaluator serves both modes. The non-strict one
 * returns none at the first variable (is_const, try_evaluate); the strict one stops the call
 * (value, evaluate). Binding replaces variables found in the value map and folds any subtree that
 * becomes fully constant. The file also formats numbers and quoted strings for the debug texts.
 */
#include "kq/ir/circuit/param_expr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"

namespace kq {

namespace {

[[noreturn]] void stop_unbound(const std::string& name) {
  stopf("Cannot evaluate unbound variable '{}'. Call dag.bind() first.", name);
}

// The array is indexed by enum value, so its order must match ExprOp.
std::string_view op_name(ExprOp op) {
  static constexpr std::string_view kNames[] = {"Add", "Sub", "Mul", "Div", "Neg", "Sin", "Cos", "Exp"};
  return kNames[static_cast<int>(op)];
}

// Unary operations ignore b.
double combine(ExprOp op, double a, double b) {
  switch (op) {
    case ExprOp::Add: return a + b;
    case ExprOp::Sub: return a - b;
    case ExprOp::Mul: return a * b;
    case ExprOp::Div: return a / b;
    case ExprOp::Neg: return -a;
    case ExprOp::Sin: return std::sin(a);
    case ExprOp::Cos: return std::cos(a);
    case ExprOp::Exp: return std::exp(a);
  }
  return 0.0;
}

// Value of one operand; on a symbol, either reports none or stops (when `strict`).
std::optional<double> operand_value(const ParamExpr& p, bool strict);

// The second operand is read only for binary nodes. A variable anywhere in the tree makes the
// result empty in non-strict mode.
std::optional<double> node_value(const ExprNode& n, bool strict) {
  const std::optional<double> a = operand_value(n.a, strict);
  if (!a) return std::nullopt;
  double b = 0.0;
  if (n.arity() == 2) {
    const std::optional<double> bv = operand_value(n.b, strict);
    if (!bv) return std::nullopt;
    b = *bv;
  }
  return combine(n.op, *a, b);
}

std::optional<double> operand_value(const ParamExpr& p, bool strict) {
  switch (p.form()) {
    case ParamExpr::Form::Const: return p.const_value();
    case ParamExpr::Form::Variable:
      if (strict) stop_unbound(p.variable().name);
      return std::nullopt;
    case ParamExpr::Form::Expr: return node_value(p.node(), strict);
  }
  return std::nullopt;
}

// Names are collected left to right, depth first; a repeated variable appears once per occurrence.
void collect_names(const ParamExpr& p, std::vector<std::string>& out) {
  switch (p.form()) {
    case ParamExpr::Form::Const: return;
    case ParamExpr::Form::Variable: out.push_back(p.variable().name); return;
    case ParamExpr::Form::Expr:
      collect_names(p.node().a, out);
      if (p.node().arity() == 2) collect_names(p.node().b, out);
      return;
  }
}

}  // namespace

// ---- ParamExpr ----

ParamExpr::ParamExpr(ExprNode node) : v_(std::make_unique<ExprNode>(std::move(node))) {}

// The member is set to 0.0 first so that the copy assignment below replaces a valid value.
ParamExpr::ParamExpr(const ParamExpr& other) : v_(0.0) { *this = other; }

ParamExpr& ParamExpr::operator=(const ParamExpr& other) {
  if (this == &other) return *this;
  switch (other.form()) {
    case Form::Const: v_ = std::get<0>(other.v_); break;
    case Form::Variable: v_ = std::get<1>(other.v_); break;
    // The expression node is deep-copied, so the copies share no subtree.
    case Form::Expr: v_ = std::make_unique<ExprNode>(*std::get<2>(other.v_)); break;
  }
  return *this;
}

ParamExpr::~ParamExpr() = default;

double ParamExpr::const_value() const {
  KQ_CHECK(form() == Form::Const, "Parameter is not a constant");
  return std::get<0>(v_);
}

const Variable& ParamExpr::variable() const {
  KQ_CHECK(form() == Form::Variable, "Parameter is not a variable");
  return std::get<1>(v_);
}

const ExprNode& ParamExpr::node() const {
  KQ_CHECK(form() == Form::Expr, "Parameter is not an expression");
  return *std::get<2>(v_);
}

bool ParamExpr::eq(const ParamExpr& other) const {
  if (form() != other.form()) return false;
  switch (form()) {
    // Constants are compared with ==, so NaN never equals NaN.
    case Form::Const: return std::get<0>(v_) == std::get<0>(other.v_);
    case Form::Variable: {
      const Variable& x = std::get<1>(v_);
      const Variable& y = std::get<1>(other.v_);
      // Variables must agree on both name and id.
      return x.name == y.name && x.id == y.id;
    }
    case Form::Expr: return node().eq(other.node());
  }
  return false;
}

std::string ParamExpr::debug_text() const {
  switch (form()) {
    case Form::Const: return "Const(" + number_text(std::get<0>(v_)) + ")";
    case Form::Variable: {
      const Variable& x = std::get<1>(v_);
      return fmt::format("Variable {{ name: {}, id: {} }}", quoted_text(x.name), x.id);
    }
    case Form::Expr: return "Expr(" + node().debug_text() + ")";
  }
  return {};
}

std::optional<double> ParamExpr::is_const() const { return operand_value(*this, false); }

std::vector<std::string> ParamExpr::variable_names() const {
  std::vector<std::string> out;
  collect_names(*this, out);
  return out;
}

// An empty map returns the variable unchanged. A variable missing from the map is also kept as it
// is.
ParamExpr ParamExpr::bind(const ParamValues& values) const {
  switch (form()) {
    case Form::Const: return *this;
    case Form::Variable: {
      if (values.empty()) return *this;
      const auto it = values.find(std::get<1>(v_).name);
      return it == values.end() ? *this : ParamExpr(it->second);
    }
    case Form::Expr: {
      ExprNode bound = node().bind(values);
      // For example, Neg(b) with b = 2 binds to Neg(Const 2), evaluates fully, and becomes
      // Const(-2.0).
      if (const std::optional<double> v = bound.try_evaluate()) return ParamExpr(*v);
      return ParamExpr(std::move(bound));
    }
  }
  return *this;
}

// Strict evaluation stops on the first unbound variable, so the dereference is reached only with a
// value.
double ParamExpr::value() const { return *operand_value(*this, true); }

// ---- ExprNode ----

ExprNode ExprNode::binary(ExprOp op, ParamExpr a, ParamExpr b) {
  // Only operations at or before Div in enum order take two operands.
  KQ_CHECK(op <= ExprOp::Div, "{} takes one operand", op_name(op));
  return ExprNode{op, std::move(a), std::move(b)};
}

ExprNode ExprNode::unary(ExprOp op, ParamExpr a) {
  KQ_CHECK(op > ExprOp::Div, "{} takes two operands", op_name(op));
  return ExprNode{op, std::move(a), ParamExpr()};
}

bool ExprNode::eq(const ExprNode& other) const {
  if (op != other.op || !a.eq(other.a)) return false;
  // Unary nodes are equal once op and a match; their b is never compared.
  return arity() == 1 || b.eq(other.b);
}

ExprNode ExprNode::bind(const ParamValues& values) const {
  return ExprNode{op, a.bind(values), arity() == 2 ? b.bind(values) : ParamExpr()};
}

std::optional<double> ExprNode::try_evaluate() const { return node_value(*this, false); }

double ExprNode::evaluate() const { return *node_value(*this, true); }

std::string ExprNode::debug_text() const {
  std::string s(op_name(op));
  s += '(';
  s += a.debug_text();
  if (arity() == 2) {
    s += ", ";
    s += b.debug_text();
  }
  s += ')';
  return s;
}

// ---- texts ----

std::string number_text(double x) {
  // std::signbit keeps the sign of negative zero, so -0.0 prints as "-0.0".
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  const bool neg = std::signbit(x);
  const double mag = std::fabs(x);
  std::string out = neg ? "-" : "";
  if (mag == 0.0) return out + "0.0";
  // Shortest round-trip digits d0.d1d2... and the decimal exponent.
  char buf[64];
  // Shortest round-trip scientific form, e.g. 12.5 gives "1.25e+01", i.e. digits "125" and
  // exponent 1.
  const auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  const int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  // Very large or very small magnitudes keep exponent form; for example, 1e20 prints as "1e20".
  if (mag >= 1e16 || mag < 1e-4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    return out + "e" + std::to_string(exp10);
  }
  // For example, 0.00123 has exponent -3, giving "0." + "00" + "123".
  if (exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    return out + digits;
  }
  const auto int_len = static_cast<std::size_t>(exp10) + 1;
  // If there are no fractional digits, the integer part is padded with zeros and ".0" is added:
  // 1500 has digits "15" and four integer places, so "1500.0".
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    return out + ".0";
  }
  // Otherwise the digits are split at the decimal point: 12.5 becomes "12" + "." + "5".
  out.append(digits, 0, int_len);
  out += '.';
  out.append(digits, int_len);
  return out;
}

std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const auto c = static_cast<unsigned char>(ch);
    // U+0080 to U+009F (C2 80 to C2 9F in UTF-8) are control characters too.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[++i]));
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kq
