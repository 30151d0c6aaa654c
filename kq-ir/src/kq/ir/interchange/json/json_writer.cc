// Circuit -> records -> pretty-printed text.
#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/interchange/interchange_limits.h"
#include "kq/ir/interchange/json/json_expr_names.h"
#include "kq/ir/interchange/json/json_number.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {
namespace {

// ---- records ----

// The classic encoding of a parameter: its value (0.0 for a symbol) and its bare name.
void encode_param(const ParamExpr& p, SerializedOp& rec) {
  // Each case pushes exactly one value and one name, so params and param_names stay parallel to
  // the operation's parameters. A tree gives its evaluated value when try_evaluate succeeds, else
  // 0.0: Add(0.5, 0.25) gives 0.75, Mul(phi, 2) gives 0.0.
  switch (p.form()) {
    case ParamExpr::Form::Const:
      rec.params.push_back(p.const_value());
      rec.param_names.emplace_back();
      return;
    case ParamExpr::Form::Variable:
      rec.params.push_back(0.0);
      rec.param_names.push_back(p.variable().name);
      return;
    case ParamExpr::Form::Expr:
      rec.params.push_back(p.node().try_evaluate().value_or(0.0));
      rec.param_names.emplace_back();
      return;
  }
}

// Nesting levels an operand adds below "param_exprs": a tree is an object holding an
// "args" array, a symbol an object, a number nothing.
int operand_depth(const ParamExpr& p) {
  // Counts the containers the writer opens for the operand: a tree adds its object and its "args"
  // array above its deepest operand. Neg(var t) gives 1 + 2 = 3; sixty-one nested Sin around a
  // constant give 122.
  switch (p.form()) {
    case ParamExpr::Form::Const: return 0;
    case ParamExpr::Form::Variable: return 1;
    case ParamExpr::Form::Expr: {
      const ExprNode& n = p.node();
      int d = operand_depth(n.a);
      if (n.arity() == 2) d = std::max(d, operand_depth(n.b));
      return d + 2;
    }
  }
  return 0;
}

// ---- text ----

class Writer {
 public:
  // Appends to the caller's string, which must outlive the writer; level_ counts open containers
  // and first_ says the current one has no element yet, which decides the comma and the line
  // break.
  explicit Writer(std::string& out) : out_(out) {}

  void open(char c) {
    out_ += c;
    ++level_;
    first_ = true;
  }
  // The level drops before the line break so the closing bracket lines up with its opener; a
  // container left empty gets no line break. first_ becomes false because the closed container is
  // an element of its parent.
  void close(char c) {
    --level_;
    if (!first_) newline();
    out_ += c;
    first_ = false;
  }
  // Starts an element of the current array.
  void element() {
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  // The key is copied without escaping; every key passed below is a plain literal.
  void key(std::string_view k) {
    element();
    out_ += '"';
    out_ += k;
    out_ += "\": ";
  }
  // JSON has no NaN or infinity, so non-finite values become null; finite ones take
  // append_number's text, which the tests pin as 1.0, 0.00001, 1e-6 and so on.
  void number(double x) {
    if (std::isfinite(x)) {
      append_number(out_, x);
    } else {
      out_ += "null";
    }
  }
  void integer(std::uint64_t v) { fmt::format_to(std::back_inserter(out_), "{}", v); }
  void string(std::string_view s);
  void null() { out_ += "null"; }

  // An empty vector is written as [] on the key's line; otherwise each item starts on its own
  // indented line and the callback writes its value.
  template <class T, class F>
  void array(const std::vector<T>& items, F&& each) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    open('[');
    for (const T& x : items) {
      element();
      each(x);
    }
    close(']');
  }

 private:
  // Two spaces per open container: an operation's keys, inside the circuit object, the
  // instructions array and their own object, sit at six spaces.
  void newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * level_), ' ');
  }

  std::string& out_;
  int level_ = 0;
  bool first_ = true;
};

void Writer::string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(s.substr(run));
  out_ += '"';
}

// A constant is a bare number, a symbol {"var": name}, a tree {"op": name, "args": [...]} with one
// or two operands by arity. Recursion follows the tree's height, which circuit_text has already
// checked with operand_depth.
void write_operand(Writer& w, const ParamExpr& p) {
  switch (p.form()) {
    case ParamExpr::Form::Const: w.number(p.const_value()); return;
    case ParamExpr::Form::Variable:
      w.open('{');
      w.key("var");
      w.string(p.variable().name);
      w.close('}');
      return;
    case ParamExpr::Form::Expr: {
      const ExprNode& n = p.node();
      w.open('{');
      w.key("op");
      w.string(expr_op_name(n.op));
      w.key("args");
      w.open('[');
      w.element();
      write_operand(w, n.a);
      if (n.arity() == 2) {
        w.element();
        write_operand(w, n.b);
      }
      w.close(']');
      w.close('}');
      return;
    }
  }
}

// The five classic keys are always written in this order; condition, param_exprs and matrix follow
// only when present, so a plain operation ends at param_names.
void write_op(Writer& w, const SerializedOp& op) {
  const auto integer = [&](std::uint64_t v) { w.integer(v); };
  const auto text = [&](const std::string& s) { w.string(s); };
  w.open('{');
  w.key("op_type");
  w.string(op.op_type);
  w.key("qubits");
  w.array(op.qubits, integer);
  w.key("classical_bits");
  w.array(op.classical_bits, integer);
  w.key("params");
  w.array(op.params, [&](double x) { w.number(x); });
  w.key("param_names");
  w.array(op.param_names, text);
  if (op.condition) {
    w.key("condition");
    w.open('{');
    w.key("cbit");
    w.integer(op.condition->cbit);
    w.key("value");
    w.integer(op.condition->value);
    w.close('}');
  }
  if (!op.param_exprs.empty()) {
    w.key("param_exprs");
    w.array(op.param_exprs, [&](const std::optional<ParamExpr>& p) {
      if (p) {
        write_operand(w, *p);
      } else {
        w.null();
      }
    });
  }
  // Three array levels: rows, entries, then each complex number as a two-element [real, imaginary]
  // array.
  if (op.matrix) {
    w.key("matrix");
    w.array(*op.matrix, [&](const std::vector<Complex>& row) {
      w.array(row, [&](const Complex& z) {
        w.open('[');
        w.element();
        w.number(z.real());
        w.element();
        w.number(z.imag());
        w.close(']');
      });
    });
  }
  w.close('}');
}

void write_optional_text(Writer& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

}  // namespace

// param_exprs stays empty unless some parameter is a tree; then it gets one entry per parameter,
// empty for non-trees, so index i matches params[i]. U(theta, 0.25, theta) therefore gives no
// param_exprs.
SerializedOp SerializedOp::from_node(const DagNode& node) {
  SerializedOp rec;
  const OpType& op = node.op;
  rec.op_type = op.name();
  rec.qubits = node.qubits;
  rec.classical_bits = node.clbits;
  const std::span<const ParamExpr> params = op.params();
  rec.params.reserve(params.size());
  rec.param_names.reserve(params.size());
  bool any_tree = false;
  for (const ParamExpr& p : params) {
    encode_param(p, rec);
    any_tree = any_tree || p.form() == ParamExpr::Form::Expr;
  }
  if (any_tree) {
    for (const ParamExpr& p : params) {
      if (p.form() == ParamExpr::Form::Expr) {
        rec.param_exprs.emplace_back(p);
      } else {
        rec.param_exprs.emplace_back();
      }
    }
  }
  if (node.condition) rec.condition = SerializedCondition{node.condition->cbit, node.condition->value};
  // The matrix is copied entry by entry into row lists, row 0 first.
  if (op.kind() == OpKind::Unitary) {
    const Matrix& m = op.unitary_matrix();
    RowList rows(static_cast<std::size_t>(m.rows()), std::vector<Complex>(static_cast<std::size_t>(m.cols())));
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
      for (Eigen::Index c = 0; c < m.cols(); ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = m(r, c);
    }
    rec.matrix = std::move(rows);
  }
  return rec;
}

namespace {

// Operations between two looks at the clock: a record takes a fraction of a microsecond.
constexpr std::uint64_t kPollStride = 256;

// The circuit's counts, metadata and registry names, without its operations.
SerializedCircuit head_of(const QuantumDAG& dag) {
  SerializedCircuit c;
  c.n_qubits = dag.n_qubits();
  c.n_cbits = dag.n_cbits();
  c.metadata.name = dag.name();
  c.metadata.target_backend = dag.target_backend();
  c.metadata.optimization_level = dag.optimization_level();
  c.parameters = collect_parameter_names(dag);
  return c;
}

// The text of the circuit `head` (its instructions unread) with the `count` records that
// record(i) gives in order, each read before the next is asked for. Refused as to_json says;
// stops (Interrupted) when the host asks between records.
template <class Record>
std::expected<std::string, Error> circuit_text(const SerializedCircuit& head, std::uint64_t count, Record&& record) {
  // The counts are checked before anything is written, so a refusal returns no partial text; the
  // reserve is only a capacity hint.
  if (std::optional<std::string> e = count_limit_error(head)) return fail(ErrorKind::Value, std::move(*e));
  std::string out;
  out.reserve(128 + 160 * count);
  Writer w(out);
  w.open('{');
  w.key("n_qubits");
  w.integer(head.n_qubits);
  w.key("n_cbits");
  w.integer(head.n_cbits);
  w.key("instructions");
  w.open('[');
  // Asked before each record; a stop discards the text written so far.
  InterruptPoll poll(kPollStride);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    // Each record is fully written before the next call, which lets write_dag_json return the same
    // object every time.
    const SerializedOp& op = record(i);
    // An operand sits at level 5 (circuit, instructions, op, param_exprs, operand).
    for (const std::optional<ParamExpr>& p : op.param_exprs) {
      // Four containers sit above an operand (circuit, instructions, operation, param_exprs), so
      // 61 nested Sin reach 4 + 122 = 126 and are written, while 62 reach 128 and are refused with
      // the instruction's index before any of its text.
      if (p && 4 + operand_depth(*p) > kMaxJsonDepth) {
        return failf(ErrorKind::Value, "instruction {}: parameter expression nested too deeply to be written", i);
      }
    }
    w.element();
    write_op(w, op);
  }
  w.close(']');
  w.key("metadata");
  w.open('{');
  w.key("name");
  write_optional_text(w, head.metadata.name);
  w.key("target_backend");
  write_optional_text(w, head.metadata.target_backend);
  w.key("optimization_level");
  w.integer(head.metadata.optimization_level);
  w.close('}');
  w.key("parameters");
  w.array(head.parameters, [&](const std::string& s) { w.string(s); });
  w.close('}');
  return out;
}

}  // namespace

SerializedCircuit SerializedCircuit::from_dag(const QuantumDAG& dag) {
  SerializedCircuit c = head_of(dag);
  const std::vector<std::uint32_t> order = dag.topological_order();
  c.instructions.reserve(order.size());
  for (const DagNode* node : collect_node_refs(dag, order)) c.instructions.push_back(SerializedOp::from_node(*node));
  return c;
}

// n_qubits is checked before n_cbits and the first over the limit is reported; a count equal to
// the limit passes.
std::optional<std::string> count_limit_error(const SerializedCircuit& c) {
  for (const auto& [field, n] : {std::pair{"n_qubits", c.n_qubits}, std::pair{"n_cbits", c.n_cbits}}) {
    if (n > kMaxInterchangeCount) {
      return fmt::format("{} = {} exceeds the limit of {} for circuit files", field, n, kMaxInterchangeCount);
    }
  }
  return std::nullopt;
}

std::expected<std::string, Error> SerializedCircuit::to_json() const {
  return circuit_text(*this, instructions.size(), [&](std::uint64_t i) -> const SerializedOp& { return instructions[i]; });
}

// Head and node pointers are collected first; rec is overwritten for each index, so only one
// operation record exists at a time.
std::expected<std::string, Error> write_dag_json(const QuantumDAG& dag) {
  const SerializedCircuit head = head_of(dag);
  const std::vector<const DagNode*> nodes = collect_node_refs(dag, dag.topological_order());
  SerializedOp rec;
  return circuit_text(head, nodes.size(), [&](std::uint64_t i) -> const SerializedOp& {
    rec = SerializedOp::from_node(*nodes[i]);
    return rec;
  });
}

}  // namespace kq::json
