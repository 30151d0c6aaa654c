/*
 * Parses OpenQASM 2 programs and gate definitions by recursive descent, keeping one token of
 * lookahead in tok_. Top-level statements are handed to program_ as declarations, measurements,
 * resets, barriers and gate applications, and its refusals are copied into the parser's error by
 * from_program(). With no program only gate definitions are accepted, which is how
 * parse_gate_definitions reads text such as the built-in library. Definitions go into defs_, found
 * by exact name through def_index_, each body kept as Calls whose parameters are flat expression
 * runs over the definition's parameter names. Every failure returns false and only the first error
 * is kept.
 */
#include "kq/ir/interchange/qasm/qasm_parser.h"

#include <algorithm>
#include <charconv>
#include <numbers>

#include <fmt/format.h>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/gate_names.h"
#include "kq/ir/interchange/qasm/qasm_library.h"

namespace kq::qasm {
namespace {

// Pluralises by count: (1, "qubit") gives "1 qubit", (3, "qubit") gives "3 qubits".
std::string counted(std::size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

struct Function {
  std::string_view name;
  ExprOp op;
};
// Matched against the exact token text in atom(), so function names are case-sensitive, unlike
// gate names.
constexpr Function kFunctions[] = {{"sin", ExprOp::Sin}, {"cos", ExprOp::Cos}, {"tan", ExprOp::Tan},
                                   {"exp", ExprOp::Exp}, {"ln", ExprOp::Ln},   {"sqrt", ExprOp::Sqrt}};

// Returns the new node's index; since every operand is pushed before its parent, nodes stay in the
// operands-first order evaluate() needs.
std::uint32_t push_node(std::vector<ExprNode>& nodes, ExprNode n) {
  nodes.push_back(n);
  return static_cast<std::uint32_t>(nodes.size() - 1);
}

// The parameter names of a top-level gate call: none, so any name but pi or a function is unknown
// there.
const std::vector<std::string_view> kNoParams;

// A name of the catalogue's OpenQASM 2 column. qelib1.inc's u2 and u0 take other parameters
// than their kinds: u2(phi, lambda) is U(pi/2, phi, lambda), u0(gamma) the identity.
std::optional<Builtin> builtin_named(std::string_view lower) {
  const std::optional<OpKind> kind = kind_named(NameDialect::Qasm2, lower);
  if (!kind) return std::nullopt;
  const GateInfo& info = gate_info(*kind);
  Builtin b{*kind, Angles::AsGiven, info.n_params, info.arity};
  // Overriding n_params makes resolve() demand two values for u2 and one for u0, whatever the
  // catalogue gives their kinds.
  if (lower == "u2") {
    b.angles = Angles::U2;
    b.n_params = 2;
  } else if (lower == "u0") {
    b.angles = Angles::Dropped;
    b.n_params = 1;
  }
  return b;
}

}  // namespace

// ---- tokens and failures ----

void Parser::advance() {
  tok_ = lex_.next();
  // The length is counted from the statement's first token to the end of this one. Past
  // kMaxStatementBytes the token is turned into Error with overlong_ set, so the next check that
  // fails on it reports the limit rather than a lexer message.
  if (in_statement_ && tok_.kind != Tok::Error && tok_.offset + tok_.text.size() - stmt_start_ > kMaxStatementBytes) {
    overlong_ = true;
    tok_.kind = Tok::Error;
  }
}

bool Parser::fail(std::uint32_t line, std::string what) {
  // Only the first failure is recorded; later ones still return false but leave it unchanged.
  if (!failed_) error_ = LineError{line, std::move(what)};
  failed_ = true;
  return false;
}

bool Parser::from_program() {
  if (!failed_) error_ = program_->error();
  failed_ = true;
  return false;
}

bool Parser::unexpected(std::string_view wanted) {
  // A stop request is recorded with true as the third LineError field, unlike fail(), which gives
  // only line and message.
  if (tok_.kind == Tok::Error && lex_.interrupted()) {
    if (!failed_) error_ = LineError{tok_.line, lex_.error(), true};
    failed_ = true;
    return false;
  }
  if (tok_.kind == Tok::Error) {
    return fail(tok_.line, overlong_ ? fmt::format("statement longer than {} bytes", kMaxStatementBytes)
                                     : lex_.error());
  }
  return fail(tok_.line, fmt::format("expected {} but found {}", wanted, describe(tok_)));
}

bool Parser::expect(Tok kind, std::string_view wanted) {
  if (tok_.kind != kind) return unexpected(wanted);
  advance();
  return true;
}

bool Parser::accept(Tok kind) {
  if (tok_.kind != kind) return false;
  advance();
  return true;
}

// The token after a statement starts the next one, so the length count stops first.
bool Parser::end_statement(Tok kind, std::string_view wanted) {
  if (tok_.kind != kind) return unexpected(wanted);
  in_statement_ = false;
  advance();
  return true;
}

bool Parser::integer(std::uint64_t& out) {
  if (tok_.kind != Tok::Integer) return unexpected("an integer");
  // from_chars refuses values beyond 64 bits, and the pointer check requires the whole token to be
  // consumed.
  const auto [ptr, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), out);
  if (ec != std::errc{} || ptr != tok_.text.data() + tok_.text.size()) {
    return fail(tok_.line, fmt::format("integer {} is too large", describe(tok_)));
  }
  advance();
  return true;
}

bool Parser::identifier(std::string_view what, std::string_view& out) {
  if (tok_.kind != Tok::Ident) return unexpected(what);
  out = tok_.text;
  advance();
  return true;
}

// Returns a reference to the shared lower_ buffer, overwritten by the next call, so a result must
// be used before lowered() runs again; only ASCII letters change.
const std::string& Parser::lowered(std::string_view s) {
  lower_.assign(s);
  for (char& ch : lower_) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower_;
}

// ---- statements ----

bool Parser::run() {
  // Primes the first token; each statement then starts the length count at its own first token.
  advance();
  while (tok_.kind != Tok::End) {
    stmt_start_ = tok_.offset;
    in_statement_ = true;
    if (!statement()) return false;
  }
  return true;
}

bool Parser::statement() {
  if (tok_.kind != Tok::Ident) return unexpected("a statement");
  const std::string_view word = tok_.text;
  const std::uint32_t line = tok_.line;
  // Gate definitions are read with or without a program; opaque ones never.
  if (word == "gate") return gate_definition();
  if (word == "opaque") return fail(line, "opaque gates cannot be represented");
  // With no program_, as when reading the library, every other statement is refused.
  if (!program_) return fail(line, "only gate definitions are allowed here");
  if (word == "OPENQASM") {
    advance();
    // The version is consumed without checking its value.
    if (tok_.kind != Tok::Real && tok_.kind != Tok::Integer) return unexpected("a version number");
    advance();
    return end_statement(Tok::Semicolon, "';'");
  }
  if (word == "include") {
    advance();
    if (tok_.kind != Tok::String) return unexpected("a file name in quotes");
    // The file is not opened; library gates are found by resolve() whether or not it is included.
    advance();
    return end_statement(Tok::Semicolon, "';'");
  }
  if (word == "qreg" || word == "creg") return declaration(word == "qreg");
  if (word == "qubit") return qubit_declaration();
  if (word == "if") return conditional();
  return quantum_op(nullptr, line);
}

bool Parser::declaration(bool quantum) {
  const std::uint32_t line = tok_.line;
  advance();
  std::string_view name;
  std::uint64_t size = 0;
  if (!identifier("a register name", name) || !expect(Tok::LBracket, "'['") || !integer(size) ||
      !expect(Tok::RBracket, "']'") || !end_statement(Tok::Semicolon, "';'")) {
    return false;
  }
  // A refusal from declare becomes the program's own error via from_program().
  return program_->declare(quantum, name, size, line) || from_program();
}

// `qubit[n] name;`, the one OpenQASM 3 declaration read as a qreg.
bool Parser::qubit_declaration() {
  const std::uint32_t line = tok_.line;
  advance();
  std::string_view name;
  std::uint64_t size = 0;
  // The size comes before the name here, unlike qreg.
  if (!expect(Tok::LBracket, "'['") || !integer(size) || !expect(Tok::RBracket, "']'") ||
      !identifier("a register name", name) || !end_statement(Tok::Semicolon, "';'")) {
    return false;
  }
  return program_->declare(true, name, size, line) || from_program();
}

bool Parser::conditional() {
  const std::uint32_t line = tok_.line;
  advance();
  std::string_view reg;
  std::uint64_t value = 0;
  if (!expect(Tok::LParen, "'('") || !identifier("a classical register", reg) || !expect(Tok::EqEq, "'=='") ||
      !integer(value) || !expect(Tok::RParen, "')'")) {
    return false;
  }
  Cond cond;
  if (!program_->condition(reg, value, line, cond)) return from_program();
  // The conditioned operation goes through quantum_op, which refuses a conditioned barrier.
  return quantum_op(&cond, line);
}

bool Parser::operand(Operand& out) {
  // The index stays empty for a bare register name, as in 'q', and is set for 'q[2]'.
  out = Operand{{}, std::nullopt, tok_.line};
  if (!identifier("a register", out.reg)) return false;
  if (!accept(Tok::LBracket)) return true;
  std::uint64_t index = 0;
  if (!integer(index) || !expect(Tok::RBracket, "']'")) return false;
  out.index = index;
  return true;
}

bool Parser::operand_list(std::vector<Operand>& out) {
  out.clear();
  do {
    out.emplace_back();
    if (!operand(out.back())) return false;
  } while (accept(Tok::Comma));
  return true;
}

bool Parser::quantum_op(const Cond* cond, std::uint32_t line) {
  if (tok_.kind != Tok::Ident) return unexpected("an operation");
  // Keywords are matched case-insensitively, so 'MEASURE' is a measurement.
  const std::string& word = lowered(tok_.text);
  if (word == "measure") {
    advance();
    Operand source, target;
    if (!operand(source)) return false;
    const bool has_target = accept(Tok::Arrow);
    if ((has_target && !operand(target)) || !end_statement(Tok::Semicolon, "';'")) return false;
    return program_->measure(source, has_target ? &target : nullptr, cond, line) || from_program();
  }
  if (word == "reset") {
    advance();
    Operand target;
    if (!operand(target) || !end_statement(Tok::Semicolon, "';'")) return false;
    return program_->reset(target, cond, line) || from_program();
  }
  if (word == "barrier") {
    if (cond) return fail(line, "a barrier cannot be conditioned");
    advance();
    if (!operand_list(operands_) || !end_statement(Tok::Semicolon, "';'")) return false;
    return program_->barrier(operands_, line) || from_program();
  }
  return gate_call(cond, line);
}

bool Parser::gate_call(const Cond* cond, std::uint32_t line) {
  // The name token is copied because advance() replaces tok_.
  const Token name = tok_;
  advance();
  values_.clear();
  if (accept(Tok::LParen)) {
    while (tok_.kind != Tok::RParen) {
      // A comma is needed between parameters but not before the first, so '()' gives no
      // parameters.
      if (!values_.empty() && !expect(Tok::Comma, "',' or ')'")) return false;
      // Each parameter's nodes start from an empty list with no parameter names, so the whole list
      // is one expression, its root last, and evaluates to a number straight away.
      exprs_.clear();
      ExprCtx ctx{exprs_, kNoParams};
      std::uint32_t root = 0;
      const std::uint32_t at = tok_.line;
      if (!expression(ctx, root)) return false;
      const auto v = evaluate(exprs_, ExprRange{0, static_cast<std::uint32_t>(exprs_.size())}, {}, scratch_);
      // The error is reported on the line where the parameter began.
      if (!v) return fail(at, "division by zero in a parameter");
      values_.push_back(*v);
    }
    advance();
  }
  if (!operand_list(operands_) || !end_statement(Tok::Semicolon, "';'")) return false;
  Call call;
  if (!resolve(name, values_.size(), operands_.size(), call)) return false;
  Callee callee;
  switch (call.target) {
    case Call::Target::Name: callee.builtin = call.builtin; break;
    // A definition is passed with the list its own Scope calls index into: defs_ for the text's
    // gates, the library for library gates.
    case Call::Target::Scope: callee = Callee{{}, &defs_[call.index], defs_}; break;
    case Call::Target::Library: callee = Callee{{}, &qelib1_gates()[call.index], qelib1_gates()}; break;
    case Call::Target::Barrier: break;
  }
  return program_->apply(callee, values_, operands_, cond, line) || from_program();
}

// Definitions in the text come first (exact name), then the built-in names (any case).
bool Parser::resolve(const Token& name, std::size_t n_params, std::size_t n_qubits, Call& out) {
  std::size_t want_params = 0, want_qubits = 0;
  std::string accepted;
  // Exact-case lookup in the text's definitions comes first, so a definition shadows a built-in of
  // the same name.
  if (const auto it = def_index_.find(name.text); it != def_index_.end()) {
    const GateDef& def = defs_[it->second];
    out.target = Call::Target::Scope;
    out.index = it->second;
    want_params = def.n_params;
    want_qubits = def.n_qubits;
    accepted = counted(want_params, "parameter");
  } else {
    const std::string& lower = lowered(name.text);
    const std::optional<Builtin> builtin = builtin_named(lower);
    // The library (not read while the library itself is) has the qelib1.inc gates without a
    // kind of their own, and "cu" with four parameters besides the kind's three.
    std::optional<std::uint32_t> library;
    // With a program, the library is tried when the name has no kind or the count differs from the
    // kind's: cu with four parameters reaches the library definition, while cu with three stays
    // the built-in kind. While the library itself is parsed there is no program, so it never
    // refers to itself.
    if (program_ && (!builtin || builtin->n_params != n_params)) library = qelib1_index(lower);
    if (library) {
      const GateDef& def = qelib1_gates()[*library];
      out.target = Call::Target::Library;
      out.index = *library;
      want_params = def.n_params;
      want_qubits = def.n_qubits;
    } else if (builtin) {
      out.target = Call::Target::Name;
      out.builtin = *builtin;
      want_params = builtin->n_params;
      want_qubits = builtin->n_qubits;
    } else {
      return fail(name.line, fmt::format("unknown gate {}", describe(name)));
    }
    // When both exist the count already failed the kind, so the message names both; for example,
    // 'cu' with two parameters gives: takes 3 or 4 parameters, got 2.
    accepted = builtin && library ? fmt::format("{} or {} parameters", builtin->n_params, want_params)
                                  : counted(want_params, "parameter");
  }
  if (n_params != want_params) {
    return fail(name.line, fmt::format("gate {} takes {}, got {}", describe(name), accepted, n_params));
  }
  if (n_qubits != want_qubits) {
    return fail(name.line, fmt::format("gate {} acts on {}, got {}", describe(name), counted(want_qubits, "qubit"),
                                       n_qubits));
  }
  return true;
}

// ---- gate definitions ----

bool Parser::gate_definition() {
  advance();
  if (tok_.kind != Tok::Ident) return unexpected("a gate name");
  const Token name = tok_;
  // Only definitions in the text are checked, so a definition may reuse a built-in's name.
  if (def_index_.contains(name.text)) return fail(name.line, fmt::format("gate {} is already defined", describe(name)));
  advance();
  param_names_.clear();
  arg_names_.clear();
  // Both lists are searched so no name serves as a parameter and a qubit argument at once.
  const auto add_name = [&](std::vector<std::string_view>& list) {
    std::string_view id;
    const Token at = tok_;
    if (!identifier("a name", id)) return false;
    if (std::ranges::find(param_names_, id) != param_names_.end() ||
        std::ranges::find(arg_names_, id) != arg_names_.end()) {
      return fail(at.line, fmt::format("name {} is used twice in gate {}", describe(at), describe(name)));
    }
    list.push_back(id);
    return true;
  };
  if (accept(Tok::LParen)) {
    while (tok_.kind != Tok::RParen) {
      if (!param_names_.empty() && !expect(Tok::Comma, "',' or ')'")) return false;
      if (!add_name(param_names_)) return false;
    }
    advance();
  }
  // At least one qubit argument is required.
  do {
    if (!add_name(arg_names_)) return false;
  } while (accept(Tok::Comma));
  if (!expect(Tok::LBrace, "'{'")) return false;
  GateDef def;
  def.name = std::string(name.text);
  def.n_params = static_cast<std::uint32_t>(param_names_.size());
  def.n_qubits = static_cast<std::uint32_t>(arg_names_.size());
  while (tok_.kind != Tok::RBrace) {
    // End or an error token inside the body is reported as a missing '}'.
    if (tok_.kind == Tok::End || tok_.kind == Tok::Error) return unexpected("'}'");
    if (!body_statement(def)) return false;
  }
  // Body statements end with expect(), not end_statement(), so the whole definition up to '}'
  // counts as one statement against kMaxStatementBytes.
  if (!end_statement(Tok::RBrace, "'}'")) return false;
  // Depth is checked once the body is read: a gate calling only built-ins has depth 1, one calling
  // it depth 2.
  if (def.depth > static_cast<std::uint32_t>(kMaxNesting)) {
    return fail(name.line, fmt::format("gate definitions nested more than {} levels deep", kMaxNesting));
  }
  // Registered only after its body, so a body cannot resolve a call to its own definition.
  def_index_.emplace(def.name, static_cast<std::uint32_t>(defs_.size()));
  defs_.push_back(std::move(def));
  return true;
}

bool Parser::body_statement(GateDef& def) {
  if (tok_.kind != Tok::Ident) return unexpected("a gate call or '}'");
  const Token name = tok_;
  const std::string& word = lowered(name.text);
  // Keywords are compared lowered, so 'Measure' is refused as well.
  if (word == "measure" || word == "reset" || word == "if" || word == "qreg" || word == "creg" || word == "gate") {
    return fail(name.line, fmt::format("{} is not allowed inside a gate definition", describe(name)));
  }
  const bool is_barrier = word == "barrier";
  advance();
  Call call;
  call.param_begin = static_cast<std::uint32_t>(def.params.size());
  // A barrier takes no parameter list; 'barrier(' then fails at the qubit argument.
  if (!is_barrier && accept(Tok::LParen)) {
    while (tok_.kind != Tok::RParen) {
      if (def.params.size() > call.param_begin && !expect(Tok::Comma, "',' or ')'")) return false;
      ExprCtx ctx{def.exprs, param_names_};
      // Nodes of each parameter are appended contiguously to def.exprs, giving a range [begin,
      // end) whose last node is the root.
      ExprRange range{static_cast<std::uint32_t>(def.exprs.size()), 0};
      std::uint32_t root = 0;
      if (!expression(ctx, root)) return false;
      range.end = static_cast<std::uint32_t>(def.exprs.size());
      def.params.push_back(range);
    }
    advance();
  }
  call.n_params = static_cast<std::uint32_t>(def.params.size()) - call.param_begin;
  call.arg_begin = static_cast<std::uint32_t>(def.args.size());
  do {
    const Token at = tok_;
    std::string_view id;
    if (!identifier("a qubit argument", id)) return false;
    const auto it = std::ranges::find(arg_names_, id);
    if (it == arg_names_.end()) {
      return fail(at.line, fmt::format("unknown qubit argument {} in gate '{}'", describe(at), def.name));
    }
    if (tok_.kind == Tok::LBracket) return fail(tok_.line, "indexed qubits are not allowed inside a gate definition");
    // Stores the argument's position: in 'gate g a,b { cx b,a; }' the call's args are 1, 0.
    def.args.push_back(static_cast<std::uint32_t>(it - arg_names_.begin()));
  } while (accept(Tok::Comma));
  if (!expect(Tok::Semicolon, "';'")) return false;
  call.n_args = static_cast<std::uint32_t>(def.args.size()) - call.arg_begin;
  if (is_barrier) {
    call.target = Call::Target::Barrier;
  } else {
    if (!resolve(name, call.n_params, call.n_args, call)) return false;
    // A caller's depth is one more than its deepest callee; library definitions carry depths from
    // their own parse.
    if (call.target == Call::Target::Scope) def.depth = std::max(def.depth, defs_[call.index].depth + 1);
    if (call.target == Call::Target::Library) def.depth = std::max(def.depth, qelib1_gates()[call.index].depth + 1);
  }
  def.body.push_back(call);
  return true;
}

// ---- expressions: + - < * / < unary sign < ^ (right-associative) ----

bool Parser::expression(ExprCtx& c, std::uint32_t& root) {
  if (!term(c, root)) return false;
  // Loops rather than recursing, so '1-2-3' builds Sub(Sub(1,2),3), left-associative, and a long
  // chain adds no stack depth.
  while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
    const ExprOp op = tok_.kind == Tok::Plus ? ExprOp::Add : ExprOp::Sub;
    advance();
    std::uint32_t rhs = 0;
    if (!term(c, rhs)) return false;
    root = push_node(c.nodes, ExprNode{op, root, rhs, 0.0});
  }
  return true;
}

bool Parser::term(ExprCtx& c, std::uint32_t& root) {
  if (!unary(c, root)) return false;
  while (tok_.kind == Tok::Star || tok_.kind == Tok::Slash) {
    const ExprOp op = tok_.kind == Tok::Star ? ExprOp::Mul : ExprOp::Div;
    advance();
    std::uint32_t rhs = 0;
    if (!unary(c, rhs)) return false;
    root = push_node(c.nodes, ExprNode{op, root, rhs, 0.0});
  }
  return true;
}

bool Parser::unary(ExprCtx& c, std::uint32_t& root) {
  // Every nested level passes through unary: parentheses and function arguments via expression and
  // term, signs and exponents directly, so this one counter bounds the recursion.
  if (++c.depth > kMaxNesting) {
    return fail(tok_.line, fmt::format("expression nested more than {} levels deep", kMaxNesting));
  }
  bool ok = false;
  if (accept(Tok::Minus)) {
    std::uint32_t a = 0;
    ok = unary(c, a);
    if (ok) root = push_node(c.nodes, ExprNode{ExprOp::Neg, a, 0, 0.0});
  } else if (accept(Tok::Plus)) {
    // A unary plus adds no node.
    ok = unary(c, root);
  } else {
    ok = power(c, root);
  }
  --c.depth;
  return ok;
}

bool Parser::power(ExprCtx& c, std::uint32_t& root) {
  if (!atom(c, root)) return false;
  if (!accept(Tok::Caret)) return true;
  std::uint32_t exponent = 0;
  // The exponent is parsed by unary, so '2^3^2' is 2^(3^2) and '2^-1' is allowed; '-2^2' is -(2^2)
  // because unary wraps power.
  if (!unary(c, exponent)) return false;
  root = push_node(c.nodes, ExprNode{ExprOp::Pow, root, exponent, 0.0});
  return true;
}

bool Parser::atom(ExprCtx& c, std::uint32_t& root) {
  const Token t = tok_;
  if (t.kind == Tok::Integer || t.kind == Tok::Real) {
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    // from_chars reports out-of-range values such as 1e999 as errors.
    if (ec != std::errc{} || ptr != t.text.data() + t.text.size()) {
      return fail(t.line, fmt::format("number {} is out of range", describe(t)));
    }
    advance();
    root = push_node(c.nodes, ExprNode{ExprOp::Number, 0, 0, v});
    return true;
  }
  if (t.kind == Tok::LParen) {
    advance();
    return expression(c, root) && expect(Tok::RParen, "')'");
  }
  if (t.kind != Tok::Ident) return unexpected("a number, a name or '('");
  advance();
  // Only 'pi' and 'PI' are the constant; other spellings are looked up as names.
  if (t.text == "pi" || t.text == "PI") {
    root = push_node(c.nodes, ExprNode{ExprOp::Number, 0, 0, std::numbers::pi});
    return true;
  }
  for (const Function& f : kFunctions) {
    if (f.name != t.text) continue;
    std::uint32_t a = 0;
    // A function name must be followed by a parenthesised argument.
    if (!expect(Tok::LParen, "'('") || !expression(c, a) || !expect(Tok::RParen, "')'")) return false;
    root = push_node(c.nodes, ExprNode{f.op, a, 0, 0.0});
    return true;
  }
  const auto it = std::ranges::find(c.params, t.text);
  if (it == c.params.end()) return fail(t.line, fmt::format("unknown name {} in a parameter", describe(t)));
  // A Param node stores the name's position in the parameter list, the index evaluate() reads from
  // params.
  root = push_node(c.nodes, ExprNode{ExprOp::Param, static_cast<std::uint32_t>(it - c.params.begin()), 0, 0.0});
  return true;
}

std::expected<std::vector<GateDef>, std::string> parse_gate_definitions(std::string_view text) {
  Parser parser(text, nullptr);
  // Errors come back as 'line N: message'.
  if (!parser.run()) return std::unexpected(fmt::format("line {}: {}", parser.error().line, parser.error().what));
  return parser.take_definitions();
}

}  // namespace kq::qasm
