/*
 * Turns parsed statements into pending operations and then into a circuit. Declarations give each
 * register a flat offset. apply, measure, reset and barrier resolve operands to spans of those
 * offsets and repeat over whole registers. expand inlines definitions using the shared stacks
 * pstack_ and qstack_. Every operation ends in push, which stores it with flat offsets in ops_,
 * qubits_ and params_. build, called after the whole text is read, renumbers them against the
 * final totals. Each step records error_ and returns false on failure.
 */
#include "kq/ir/interchange/qasm/qasm_program.h"

#include <algorithm>
#include <numbers>
#include <unordered_set>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/interchange/interchange_limits.h"
#include "kq/ir/interchange/qasm/qasm_library.h"

namespace kq::qasm {

bool Program::fail(std::uint32_t line, std::string what) {
  error_ = LineError{line, std::move(what)};
  return false;
}

// Polled for every operation and every call of an inlined body (an empty one adds nothing).
bool Program::stop_requested() {
  // Records the stop against line_, the statement being applied, with interrupted set so the
  // reader reports it apart from line errors.
  if (!poll_.stop()) return false;
  error_ = LineError{line_, "interrupted", true};
  return true;
}

bool Program::count_call() {
  // Checked before incrementing, so kMaxGateCalls inlinings succeed and the next one fails.
  if (calls_ >= kMaxGateCalls) return fail(line_, fmt::format("more than {} gate calls", kMaxGateCalls));
  ++calls_;
  return true;
}

bool Program::declare(bool quantum, std::string_view name, std::uint64_t size, std::uint32_t line) {
  // Quantum and classical registers share this one name table, so a creg cannot reuse a qreg's
  // name.
  if (registers_.contains(name)) return fail(line, fmt::format("register '{}' is already declared", name));
  std::uint64_t& total = quantum ? n_qubits_ : n_cbits_;
  // Written as a subtraction so a huge size cannot wrap total + size; total never exceeds the
  // limit, so the right side stays non-negative.
  if (size > kMaxInterchangeCount - total) {
    return fail(line, fmt::format("more than {} {} declared", kMaxInterchangeCount, quantum ? "qubits" : "classical bits"));
  }
  // The offset is the running total of that kind before this register: qreg a[2]; qreg b[1]; gives
  // a offset 0 and b offset 2.
  registers_.emplace(std::string(name), Register{quantum, total, size});
  total += size;
  qreg_declared_ = qreg_declared_ || quantum;
  return true;
}

bool Program::resolve(const Operand& op, bool quantum, Span& out) {
  const auto it = registers_.find(op.reg);
  if (it == registers_.end()) return fail(op.line, fmt::format("unknown register '{}'", op.reg));
  const Register& r = it->second;
  if (r.quantum != quantum) {
    return fail(op.line, fmt::format("'{}' is a {} register where a {} one is needed", op.reg,
                                     r.quantum ? "quantum" : "classical", quantum ? "quantum" : "classical"));
  }
  // A bare name covers the whole register and marks the span whole, which makes the statement
  // repeat over it.
  if (!op.index) {
    out = Span{r.offset, r.size, true};
    return true;
  }
  // The index is unsigned, so this one comparison bounds it; an indexed span is one offset long
  // and not whole.
  if (*op.index >= r.size) {
    return fail(op.line, fmt::format("index {} out of range for register '{}' of size {}", *op.index, op.reg, r.size));
  }
  out = Span{r.offset + *op.index, 1, false};
  return true;
}

// Only whole spans set the repeat count, and single bits stay fixed on every repetition. cx q[0],
// r with r of size 2 gives k = 2, while sizes 2 and 3 fail. With no whole register k is 1.
bool Program::broadcast_size(std::span<const Span> spans, std::uint32_t line, std::uint64_t& k) {
  std::optional<std::uint64_t> size;
  for (const Span& s : spans) {
    if (!s.whole) continue;
    if (size && *size != s.count) {
      return fail(line, fmt::format("registers of different sizes ({} and {}) in one statement", *size, s.count));
    }
    size = s.count;
  }
  k = size.value_or(1);
  return true;
}

bool Program::condition(std::string_view reg, std::uint64_t value, std::uint32_t line, Cond& out) {
  Span s;
  // Resolved as a whole register, so count is its size and only one-bit registers pass.
  if (!resolve(Operand{reg, std::nullopt, line}, false, s)) return false;
  if (s.count != 1) {
    return fail(line, fmt::format("a condition on register '{}' of {} bits cannot be represented (only one-bit "
                                  "registers can be conditions)",
                                  reg, s.count));
  }
  out = Cond{s.first, value};
  return true;
}

bool Program::push(OpKind kind, std::span<const double> angles, std::span<const std::uint64_t> qubits,
                   std::uint64_t cbit) {
  // Each operation polls the host first. Both limits are checked before anything is appended, so a
  // refused operation leaves the arrays unchanged.
  if (stop_requested()) return false;
  if (ops_.size() >= kMaxOperations) return fail(line_, fmt::format("more than {} operations", kMaxOperations));
  if (qubits.size() > kMaxOperands - qubits_.size()) {
    return fail(line_, fmt::format("more than {} qubit operands", kMaxOperands));
  }
  // Pending keeps start offsets into the flat qubits_ and params_ arrays instead of its own
  // vectors.
  Pending p{kind, cond_ != nullptr, static_cast<std::uint32_t>(qubits.size()), qubits_.size(), params_.size(), cbit, 0};
  // A condition replaces cbit with the condition bit. measure clears cond_ beforehand, so a
  // measured bit is never overwritten.
  if (cond_) {
    p.cbit = cond_->bit;
    p.value = cond_->value;
  }
  ops_.push_back(p);
  qubits_.insert(qubits_.end(), qubits.begin(), qubits.end());
  params_.insert(params_.end(), angles.begin(), angles.end());
  return true;
}

bool Program::emit_builtin(const Builtin& b, std::size_t p_at, std::size_t q_at) {
  const double* p = pstack_.data() + p_at;
  const std::span<const std::uint64_t> qs(qstack_.data() + q_at, b.n_qubits);
  switch (b.angles) {
    case Angles::U2: {
      // u2(0.5, 0.25) becomes U(pi/2, 0.5, 0.25).
      const double u[3] = {std::numbers::pi / 2, p[0], p[1]};
      return push(OpKind::U, u, qs, 0);
    }
    // The parameter is read but not kept: u0(3) becomes Id.
    case Angles::Dropped: return push(b.kind, {}, qs, 0);
    case Angles::AsGiven: break;
  }
  return push(b.kind, std::span<const double>(p, b.n_params), qs, 0);
}

bool Program::expand(const GateDef& def, std::span<const GateDef> scope, std::size_t p_at, std::size_t q_at) {
  if (!count_call()) return false;
  // Each body call builds its frame on top of both stacks at p2 and q2 and truncates back
  // afterwards, so the caller's frame at p_at and q_at stays intact.
  for (const Call& c : def.body) {
    if (stop_requested()) return false;
    const std::size_t p2 = pstack_.size();
    for (std::uint32_t i = 0; i < c.n_params; ++i) {
      // Rebuilt each time because the push_back below may reallocate pstack_.
      const std::span<const double> env(pstack_.data() + p_at, def.n_params);
      const auto v = evaluate(def.exprs, def.params[c.param_begin + i], env, scratch_);
      if (!v) return fail(line_, fmt::format("division by zero in a parameter inside gate '{}'", def.name));
      pstack_.push_back(*v);
    }
    const std::size_t q2 = qstack_.size();
    for (std::uint32_t i = 0; i < c.n_args; ++i) {
      // def.args holds argument positions, which index the caller's frame to give flat qubit
      // offsets.
      const std::uint64_t q = qstack_[q_at + def.args[c.arg_begin + i]];
      qstack_.push_back(q);
    }
    bool ok = true;
    switch (c.target) {
      case Call::Target::Name: ok = emit_builtin(c.builtin, p2, q2); break;
      // Scope calls index the list holding def; Library calls index the built-in qelib1
      // definitions.
      case Call::Target::Scope: ok = expand(scope[c.index], scope, p2, q2); break;
      case Call::Target::Library: ok = expand(qelib1_gates()[c.index], qelib1_gates(), p2, q2); break;
      case Call::Target::Barrier:
        ok = push(OpKind::Barrier, {}, std::span<const std::uint64_t>(qstack_.data() + q2, c.n_args), 0);
        break;
    }
    // Restored before ok is checked, so both stacks end at the caller's frame either way.
    pstack_.resize(p2);
    qstack_.resize(q2);
    if (!ok) return false;
  }
  return true;
}

bool Program::apply(const Callee& callee, std::span<const double> params, std::span<const Operand> operands,
                    const Cond* cond, std::uint32_t line) {
  // push, stop_requested and expand's errors read line_ and cond_ for everything this statement
  // emits.
  line_ = line;
  cond_ = cond;
  spans_.resize(operands.size());
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (!resolve(operands[i], true, spans_[i])) return false;
  }
  std::uint64_t k = 0;
  if (!broadcast_size(spans_, line, k)) return false;
  for (std::uint64_t j = 0; j < k; ++j) {
    // Each repetition restarts from the statement's parameters, and whole spans advance by j. For
    // cx q, r on two 2-qubit registers, j = 0 gives offsets 0, 2 and j = 1 gives 1, 3.
    pstack_.assign(params.begin(), params.end());
    qstack_.clear();
    for (const Span& s : spans_) qstack_.push_back(s.first + (s.whole ? j : 0));
    const bool ok = callee.def ? expand(*callee.def, callee.scope, 0, 0) : emit_builtin(callee.builtin, 0, 0);
    if (!ok) return false;
  }
  return true;
}

bool Program::measure(const Operand& source, const Operand* target, const Cond* cond, std::uint32_t line) {
  line_ = line;
  cond_ = nullptr;
  // cond_ is cleared first, so measurements are always pushed unconditioned.
  if (cond) return fail(line, "a conditioned measurement cannot be represented");
  Span q, c;
  if (!resolve(source, true, q)) return false;
  if (target) {
    if (!resolve(*target, false, c)) return false;
    // Both sides must have the same shape: one bit into one bit, or whole registers of equal size.
    if (q.whole != c.whole) return fail(line, "measure needs two whole registers or two single bits");
    if (q.count != c.count) {
      return fail(line, fmt::format("measure of {} qubits into {} classical bits", q.count, c.count));
    }
  }
  for (std::uint64_t j = 0; j < q.count; ++j) {
    const std::uint64_t qubit = q.first + j;
    // Without a target the bit is kSameAsQubit, which build maps to the qubit's own final number.
    if (!push(OpKind::Measure, {}, std::span<const std::uint64_t>(&qubit, 1), target ? c.first + j : kSameAsQubit)) {
      return false;
    }
  }
  return true;
}

bool Program::reset(const Operand& target, const Cond* cond, std::uint32_t line) {
  line_ = line;
  // Unlike measure, reset keeps its condition.
  cond_ = cond;
  Span q;
  if (!resolve(target, true, q)) return false;
  for (std::uint64_t j = 0; j < q.count; ++j) {
    const std::uint64_t qubit = q.first + j;
    if (!push(OpKind::Reset, {}, std::span<const std::uint64_t>(&qubit, 1), 0)) return false;
  }
  return true;
}

bool Program::barrier(std::span<const Operand> operands, std::uint32_t line) {
  line_ = line;
  cond_ = nullptr;
  // Whole registers contribute every offset, in operand order, to one barrier operation.
  qstack_.clear();
  for (const Operand& op : operands) {
    Span s;
    if (!resolve(op, true, s)) return false;
    for (std::uint64_t j = 0; j < s.count; ++j) qstack_.push_back(s.first + j);
  }
  // A qubit listed twice in a barrier means the same barrier: keep its first mention.
  std::vector<std::uint64_t> sorted(qstack_);
  // Sorting a copy only detects duplicates; the set pass runs only when one exists. barrier q,
  // r[0], q[1] gives 0, 1, 2, 1, which becomes 0, 1, 2.
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    std::unordered_set<std::uint64_t> seen;
    std::erase_if(qstack_, [&](std::uint64_t q) { return !seen.insert(q).second; });
  }
  return push(OpKind::Barrier, {}, qstack_, 0);
}

std::expected<QuantumDAG, Error> Program::build() const {
  const std::uint64_t n = n_qubits_;
  // Totals are final here: flat qubit k becomes n - 1 - k and flat bit k becomes m - 1 - k, with m
  // at least n.
  const std::uint64_t m = std::max(n_qubits_, n_cbits_);
  QuantumDAG dag(n, m);
  std::vector<std::uint64_t> qs;
  // Adding the nodes takes longer than reading the text: polled too.
  InterruptPoll poll(256);
  for (const Pending& p : ops_) {
    if (poll.stop()) return kq::fail(ErrorKind::Interrupted, "interrupted");
    qs.clear();
    for (std::uint32_t i = 0; i < p.n_qubits; ++i) qs.push_back(n - 1 - qubits_[p.qubit_at + i]);
    if (p.kind == OpKind::Measure) {
      // m >= n guarantees the qubit's number is a valid bit: with 3 qubits and 5 bits, measure
      // q[0] becomes qubit 2 into bit 2.
      dag.add_measure(qs[0], p.cbit == kSameAsQubit ? qs[0] : m - 1 - p.cbit);
      continue;
    }
    // The count comes from the catalogue, so a u2 stored as U yields three angles and Id yields
    // none.
    const std::size_t n_angles = gate_info(p.kind).n_params;
    OpType op = n_angles == 0 ? OpType(p.kind)
                              : OpType(p.kind, std::vector<ParamExpr>(params_.begin() + p.param_at,
                                                                      params_.begin() + p.param_at + n_angles));
    if (p.conditioned) {
      dag.add_gate_cond(std::move(op), qs, m - 1 - p.cbit, p.value);
    } else {
      dag.add_op(std::move(op), qs);
    }
  }
  return dag;
}

}  // namespace kq::qasm
