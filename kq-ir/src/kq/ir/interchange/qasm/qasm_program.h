#pragma once
// The semantic half of the OpenQASM 2 reader: registers, broadcasting over whole
// registers, inlining of gate definitions and the operation list. Operations are kept
// with flat register offsets until the end, because the numbering (qubit n - 1 - flat,
// classical bit M - 1 - flat) depends on the totals of every declaration in the text.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/interchange/qasm/qasm_gate_def.h"

namespace kq::qasm {

/// At most this many operations per import (counted before each is added).
inline constexpr std::uint64_t kMaxOperations = 10'000'000;
/// At most this many qubit operands over all operations (wide barriers count in full).
inline constexpr std::uint64_t kMaxOperands = 30'000'000;
/// At most this many calls of gate definitions per import (each inlining of a body counts
/// once), so that definitions whose bodies add no operation cannot ask for unbounded work.
/// Library gates cost one to three calls per operation.
inline constexpr std::uint64_t kMaxGateCalls = 100'000'000;

/// A gate to apply: a built-in gate with a kind, or a definition with the list it lives in.
struct Callee {
  Builtin builtin;  ///< used when `def` is null
  const GateDef* def = nullptr;
  std::span<const GateDef> scope;  ///< the list `def` belongs to (for its Scope calls)
};

/// `reg` or `reg[index]` as written.
struct Operand {
  std::string_view reg;
  std::optional<std::uint64_t> index;
  std::uint32_t line = 0;
};

/// A condition `if(reg==value)` on a one-bit register.
struct Cond {
  std::uint64_t bit = 0;  ///< flat classical offset
  std::uint64_t value = 0;
};

/// A failure with the line it names, or the host's request to stop.
struct LineError {
  std::uint32_t line = 0;
  std::string what;
  bool interrupted = false;
};

class Program {
 public:
  /// Each of these returns false after recording error().
  bool declare(bool quantum, std::string_view name, std::uint64_t size, std::uint32_t line);
  bool condition(std::string_view reg, std::uint64_t value, std::uint32_t line, Cond& out);
  bool apply(const Callee& callee, std::span<const double> params, std::span<const Operand> operands,
             const Cond* cond, std::uint32_t line);
  bool measure(const Operand& source, const Operand* target, const Cond* cond, std::uint32_t line);
  bool reset(const Operand& target, const Cond* cond, std::uint32_t line);
  bool barrier(std::span<const Operand> operands, std::uint32_t line);

  bool has_qubits_declared() const { return qreg_declared_; }
  const LineError& error() const { return error_; }

  /// The circuit: n qubits, max(n, m) classical bits, every operation in order, or the
  /// Interrupted error when the host asks to stop. Stops the call (the circuit model's
  /// message) on an operation that names one qubit twice.
  std::expected<QuantumDAG, Error> build() const;

 private:
  struct Register {
    bool quantum = true;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  /// A resolved operand: flat offsets first .. first + count - 1 (count 1 when indexed).
  struct Span {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool whole = false;
  };
  struct Pending {
    OpKind kind = OpKind::H;
    bool conditioned = false;
    std::uint32_t n_qubits = 0;
    std::uint64_t qubit_at = 0;  ///< into qubits_
    std::uint64_t param_at = 0;  ///< into params_
    std::uint64_t cbit = 0;      ///< measured or condition bit (flat), or kSameAsQubit
    std::uint64_t value = 0;
  };
  static constexpr std::uint64_t kSameAsQubit = ~std::uint64_t{0};

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  bool fail(std::uint32_t line, std::string what);
  bool stop_requested();
  bool count_call();
  bool resolve(const Operand& op, bool quantum, Span& out);
  bool broadcast_size(std::span<const Span> spans, std::uint32_t line, std::uint64_t& k);
  bool expand(const GateDef& def, std::span<const GateDef> scope, std::size_t p_at, std::size_t q_at);
  bool emit_builtin(const Builtin& b, std::size_t p_at, std::size_t q_at);
  bool push(OpKind kind, std::span<const double> angles, std::span<const std::uint64_t> qubits, std::uint64_t cbit);

  std::unordered_map<std::string, Register, Hash, std::equal_to<>> registers_;
  std::uint64_t n_qubits_ = 0;
  std::uint64_t n_cbits_ = 0;
  bool qreg_declared_ = false;

  std::uint64_t calls_ = 0;
  std::vector<Pending> ops_;
  std::vector<std::uint64_t> qubits_;
  std::vector<double> params_;

  // Working state of one statement: its line, condition, parameter and qubit stacks.
  std::uint32_t line_ = 0;
  const Cond* cond_ = nullptr;
  std::vector<double> pstack_;
  std::vector<std::uint64_t> qstack_;
  std::vector<double> scratch_;
  std::vector<Span> spans_;

  LineError error_;
  InterruptPoll poll_{1024};
};

}  // namespace kq::qasm
