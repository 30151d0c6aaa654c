#pragma once
// Recursive-descent reader of OpenQASM 2 statements: declarations, gate definitions,
// parameter expressions, conditions and operations, in one pass over the tokens. What
// the statements mean (registers, broadcasting, inlining) is left to a Program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/ir/interchange/qasm/qasm_gate_def.h"
#include "kq/ir/interchange/qasm/qasm_lexer.h"
#include "kq/ir/interchange/qasm/qasm_program.h"

namespace kq::qasm {

/// Deepest nesting of parentheses, signs and powers in an expression, and of gate
/// definitions calling each other.
inline constexpr int kMaxNesting = 64;
/// Longest statement, from its first character to its last (a gate definition is one).
inline constexpr std::size_t kMaxStatementBytes = std::size_t{1} << 20;

class Parser {
 public:
  /// Reads `text` into `program`, stopping when the host asks to; without a program only
  /// gate definitions are accepted (the built-in library is read that way, never stopped).
  Parser(std::string_view text, Program* program) : lex_(text, program != nullptr), program_(program) {}

  /// False after recording error().
  bool run();
  const LineError& error() const { return error_; }
  std::vector<GateDef> take_definitions() { return std::move(defs_); }

 private:
  struct ExprCtx {
    std::vector<ExprNode>& nodes;
    const std::vector<std::string_view>& params;
    int depth = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void advance();
  bool fail(std::uint32_t line, std::string what);
  bool from_program();
  bool unexpected(std::string_view wanted);
  bool expect(Tok kind, std::string_view wanted);
  bool accept(Tok kind);
  bool end_statement(Tok kind, std::string_view wanted);
  bool integer(std::uint64_t& out);
  bool identifier(std::string_view what, std::string_view& out);
  const std::string& lowered(std::string_view s);

  bool statement();
  bool declaration(bool quantum);
  bool qubit_declaration();
  bool gate_definition();
  bool body_statement(GateDef& def);
  bool conditional();
  bool quantum_op(const Cond* cond, std::uint32_t line);
  bool gate_call(const Cond* cond, std::uint32_t line);
  bool operand(Operand& out);
  bool operand_list(std::vector<Operand>& out);
  bool resolve(const Token& name, std::size_t n_params, std::size_t n_qubits, Call& out);

  bool expression(ExprCtx& c, std::uint32_t& root);
  bool term(ExprCtx& c, std::uint32_t& root);
  bool unary(ExprCtx& c, std::uint32_t& root);
  bool power(ExprCtx& c, std::uint32_t& root);
  bool atom(ExprCtx& c, std::uint32_t& root);

  Lexer lex_;
  Token tok_;
  Program* program_;
  std::size_t stmt_start_ = 0;
  bool in_statement_ = false;
  bool overlong_ = false;
  bool failed_ = false;
  LineError error_;

  std::vector<GateDef> defs_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> def_index_;

  // Reused per statement.
  std::string lower_;
  std::vector<ExprNode> exprs_;
  std::vector<double> values_;
  std::vector<double> scratch_;
  std::vector<Operand> operands_;
  std::vector<std::string_view> param_names_;
  std::vector<std::string_view> arg_names_;
};

/// Reads a text of gate definitions only; the error names the line.
std::expected<std::vector<GateDef>, std::string> parse_gate_definitions(std::string_view text);

}  // namespace kq::qasm
