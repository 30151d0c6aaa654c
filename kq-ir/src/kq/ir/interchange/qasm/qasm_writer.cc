/*
 * Turns a QuantumDAG into OpenQASM 3 text in one pass over its operations in topological order,
 * appending everything to one string. Each operation is first checked for kinds the format cannot
 * carry, which end the call with a Value error. A missing gate definition is appended just before
 * the first use of its kind. Then comes an optional condition prefix and the statement:
 * measurements, MeasureAll and barriers have their own shapes, and every other kind is its name,
 * its parameters as positional decimals, and its qubits.
 */
#include "kq/ir/interchange/qasm/qasm_writer.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "kq/ir/circuit/gate_names.h"

namespace kq {
namespace {

// Pairs a kind with the complete gate statement that is emitted once, before the first operation
// of that kind.
struct Definition {
  OpKind kind;
  std::string_view text;
};

// Kinds stdgates.inc lacks, each built from gates whose meaning fixes the matrix exactly.
constexpr Definition kDefinitions[] = {
    {OpKind::ISWAP, "gate iswap a, b { s a; s b; h a; cx a, b; cx b, a; h b; }\n"},
    {OpKind::ECR, "gate ecr a, b { h b; cx a, b; rz(pi/2) b; cx a, b; h b; x a; }\n"},
    {OpKind::Rzz, "gate rzz(theta) a, b { cx a, b; rz(theta) b; cx a, b; }\n"},
    {OpKind::Rxx, "gate rxx(theta) a, b { h a; h b; cx a, b; rz(theta) b; cx a, b; h a; h b; }\n"},
    {OpKind::Ryy,
     "gate ryy(theta) a, b { rx(pi/2) a; rx(pi/2) b; cx a, b; rz(theta) b; cx a, b; rx(-pi/2) a; rx(-pi/2) b; }\n"},
};

using Out = std::back_insert_iterator<std::string>;

// Separates qubits with ", " but puts nothing before the first, so qubits {0, 2} give "q[0],
// q[2]"; an empty list writes nothing.
void write_operands(Out out, const DagNode& node) {
  for (std::size_t i = 0; i < node.qubits.size(); ++i) fmt::format_to(out, "{}q[{}]", i ? ", " : "", node.qubits[i]);
}

// A bit as the condition itself: Qiskit's importer, for one, refuses a comparison of a bit
// with an integer.
void write_condition(Out out, const Condition& c) {
  if (c.value == 1) {
    fmt::format_to(out, "if (c[{}]) ", c.cbit);
  } else if (c.value == 0) {
    fmt::format_to(out, "if (!c[{}]) ", c.cbit);
  } else {
    fmt::format_to(out, "if (c[{}] == {}) ", c.cbit, c.value);
  }
}

}  // namespace

std::string positional_number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Fixed notation of any finite double fits: at most 309 integer digits, or "0." plus 323 zeros
  // and one digit for the smallest subnormal.
  char buf[400];
  // With no precision given, to_chars writes the shortest digits that read back as x, so 0.1
  // becomes "0.1" and not its full binary expansion.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::expected<std::string, Error> to_qasm3(const QuantumDAG& dag) {
  std::string text = "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n";
  // Both format_to through out and text += append to the same string, so the two can be mixed and
  // keep their order.
  const Out out(text);
  fmt::format_to(out, "qubit[{}] q;\n", dag.n_qubits());
  if (dag.n_cbits() > 0) fmt::format_to(out, "bit[{}] c;\n", dag.n_cbits());
  text += '\n';
  // One flag per kDefinitions row, so each definition is written once however many operations use
  // it.
  bool defined[std::size(kDefinitions)] = {};
  for (const DagNode* node : dag.topological_ops()) {
    const OpType& op = node->op;
    const OpKind kind = op.kind();
    if (kind == OpKind::Custom) {
      return failf(ErrorKind::Value, "Cannot write the Custom operation '{}' as OpenQASM 3", op.name());
    }
    if (kind == OpKind::Unitary) return fail(ErrorKind::Value, "Cannot write a Unitary operation as OpenQASM 3");
    if (kind == OpKind::MeasureAll && dag.n_cbits() < dag.n_qubits()) {
      return failf(ErrorKind::Value, "Cannot write MeasureAll as OpenQASM 3 with {} classical bits for {} qubits",
                   dag.n_cbits(), dag.n_qubits());
    }
    // This runs before the condition is written, so a definition never lands between an if prefix
    // and its statement.
    for (std::size_t d = 0; d < std::size(kDefinitions); ++d) {
      if (kDefinitions[d].kind == kind && !defined[d]) {
        text += kDefinitions[d].text;
        defined[d] = true;
      }
    }
    if (node->condition) write_condition(out, *node->condition);
    switch (kind) {
      case OpKind::Measure:
        // Without a classical bit, the result is written as a bare measure with no assignment.
        if (!node->clbits.empty()) fmt::format_to(out, "c[{}] = ", node->clbits[0]);
        fmt::format_to(out, "measure q[{}];\n", node->qubits[0]);
        continue;
      case OpKind::MeasureAll: {
        // One condition guards every measurement, so a conditioned one is written as a block.
        const bool block = node->condition.has_value();
        if (block) text += "{\n";
        for (std::uint64_t q = 0; q < dag.n_qubits(); ++q) {
          fmt::format_to(out, "{}c[{}] = measure q[{}];\n", block ? "  " : "", q, q);
        }
        if (block) text += "}\n";
        continue;
      }
      case OpKind::Barrier:
        // With no operands there is no space, giving "barrier;".
        text += node->qubits.empty() ? "barrier" : "barrier ";
        write_operands(out, *node);
        text += ";\n";
        continue;
      default: break;
    }
    text += written_name(NameDialect::Qasm3, kind);
    if (!op.params().empty()) {
      text += '(';
      for (std::size_t i = 0; i < op.params().size(); ++i) {
        if (i) text += ", ";
        // Each parameter is evaluated here; an unbound variable stops the call instead of
        // returning an error.
        text += positional_number_text(op.params()[i].value());
      }
      text += ')';
    }
    text += ' ';
    write_operands(out, *node);
    text += ";\n";
  }
  return text;
}

}  // namespace kq
