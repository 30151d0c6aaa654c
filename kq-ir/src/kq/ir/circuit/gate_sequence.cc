/*
 * Implements the flat gate list. add_gate appends a gate's qubits and parameters to two shared
 * arrays and records each array's new length as the gate's end offset, so gate i spans from
 * end[i-1] (or 0) to end[i]. Every append first asks gate_list_end whether the 32-bit offsets can
 * hold the new total, and fails before touching any array. Matrices sit in a side map by gate
 * index, which to_dag consults before resolving a name. qv_circuit_refusal is the check to run
 * before from_qv_circuit, which otherwise stops on a short input.
 */
#include "kq/ir/circuit/gate_sequence.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_names.h"

namespace kq {

std::optional<std::uint32_t> gate_list_end(std::uint64_t current, std::uint64_t added) {
  // current is tested first so that kMaxGateListEntries - current cannot wrap. For example,
  // current = 10 and added = 5 give 15, while current = kMaxGateListEntries and added = 1 give
  // none.
  if (current > kMaxGateListEntries || added > kMaxGateListEntries - current) return std::nullopt;
  return static_cast<std::uint32_t>(current + added);
}

GateSequence GateSequence::with_capacity(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t gates) {
  GateSequence s(n_qubits, n_cbits);
  // Reservations only; a gate with more qubits or parameters than this still appends and grows the
  // vectors.
  s.names_.reserve(gates);
  s.qubits_.reserve(2 * gates);
  s.qubit_ends_.reserve(gates);
  s.params_.reserve(gates);
  s.param_ends_.reserve(gates);
  return s;
}

std::expected<void, Error> GateSequence::add_gate(std::string_view name, std::span<const std::uint64_t> qubits,
                                                  std::span<const double> params) {
  // Both limits are checked before any push, so a refused gate leaves all arrays unchanged and
  // names_, qubit_ends_ and param_ends_ the same length.
  const std::optional<std::uint32_t> qend = gate_list_end(qubits_.size(), qubits.size());
  if (!qend) {
    return failf(ErrorKind::Value, "Gate list is full: {} more qubit entries would pass the limit of {}",
                 qubits.size(), kMaxGateListEntries);
  }
  const std::optional<std::uint32_t> pend = gate_list_end(params_.size(), params.size());
  if (!pend) {
    return failf(ErrorKind::Value, "Gate list is full: {} more parameters would pass the limit of {}",
                 params.size(), kMaxGateListEntries);
  }
  // Each successful call adds exactly one entry to names_, qubit_ends_ and param_ends_, keeping
  // them indexed by gate.
  qubits_.insert(qubits_.end(), qubits.begin(), qubits.end());
  qubit_ends_.push_back(*qend);
  params_.insert(params_.end(), params.begin(), params.end());
  param_ends_.push_back(*pend);
  names_.emplace_back(name);
  return {};
}

std::expected<void, Error> GateSequence::extend(std::span<const NamedGate> records) {
  // The whole batch's totals are summed first, so an oversized batch is refused before its first
  // record is appended.
  std::uint64_t nq = 0, np = 0;
  for (const NamedGate& r : records) {
    nq += r.qubits.size();
    np += r.params.size();
  }
  if (!gate_list_end(qubits_.size(), nq) || !gate_list_end(params_.size(), np)) {
    return failf(ErrorKind::Value,
                 "Gate list is full: {} more qubit entries and {} more parameters would pass the limit of {}", nq,
                 np, kMaxGateListEntries);
  }
  const std::size_t k = records.size();
  names_.reserve(names_.size() + k);
  qubits_.reserve(qubits_.size() + 2 * k);
  qubit_ends_.reserve(qubit_ends_.size() + k);
  params_.reserve(params_.size() + k);
  param_ends_.reserve(param_ends_.size() + k);
  for (const NamedGate& r : records) {
    // Each record's running totals stay within the sums checked above, so add_gate's own checks
    // pass here.
    if (auto ok = add_gate(r.name, r.qubits, r.params); !ok) return ok;
  }
  return {};
}

std::expected<void, Error> GateSequence::add_unitary(std::span<const std::uint64_t> qubits, Matrix m) {
  // The index the new gate will get, read before the append.
  const std::uint64_t i = gate_count();
  if (auto ok = add_gate("UNITARY", qubits, {}); !ok) return ok;
  // The matrix is stored only after add_gate succeeded, so a refused gate leaves no matrix behind.
  matrices_.insert_or_assign(i, std::move(m));
  return {};
}

GateView GateSequence::gate(std::uint64_t i) const {
  KQ_CHECK(i < names_.size(), "Gate index {} out of range ({} gates)", i, names_.size());
  // For example, with qubit_ends_ = [1, 3, 4], gate 1 spans qubits_[1..3) and gate 0 spans
  // qubits_[0..1).
  const std::uint64_t qs = i == 0 ? 0 : qubit_ends_[i - 1], qe = qubit_ends_[i];
  const std::uint64_t ps = i == 0 ? 0 : param_ends_[i - 1], pe = param_ends_[i];
  KQ_CHECK(qs <= qe && qe <= qubits_.size() && ps <= pe && pe <= params_.size(), "Gate {} has a broken span", i);
  return {names_[i], std::span<const std::uint64_t>(qubits_).subspan(qs, qe - qs),
          std::span<const double>(params_).subspan(ps, pe - ps)};
}

std::optional<GateView> GateSequence::next_gate(std::uint64_t& cursor) const {
  // At the end the cursor is left unchanged, so repeated calls keep returning none.
  if (cursor >= names_.size()) return std::nullopt;
  return gate(cursor++);
}

std::vector<NamedGate> GateSequence::to_gate_records() const {
  std::vector<NamedGate> out;
  out.reserve(names_.size());
  for (std::uint64_t i = 0; i < names_.size(); ++i) {
    const GateView g = gate(i);
    out.push_back({std::string(g.name), {g.qubits.begin(), g.qubits.end()}, {g.params.begin(), g.params.end()}});
  }
  return out;
}

std::expected<QuantumDAG, Error> GateSequence::to_dag() const {
  QuantumDAG dag(n_qubits_, n_cbits_);
  for (std::uint64_t i = 0; i < names_.size(); ++i) {
    const GateView g = gate(i);
    const auto m = matrices_.find(i);
    // A stored matrix takes precedence over the name; a gate named "UNITARY" without a stored
    // matrix goes through gate_list_op like any other name.
    OpType op = m != matrices_.end() ? OpType::unitary(m->second) : gate_list_op(g.name, g.params);
    // The qubit count is checked against the operation's kind before add_op sees it, and a
    // mismatch becomes a Value error.
    if (std::optional<std::string> e = arity_error(op, g.qubits.size())) return fail(ErrorKind::Value, std::move(*e));
    dag.add_op(std::move(op), g.qubits);
  }
  return dag;
}

namespace {

// a * b + c, or none past 64 bits.
std::optional<std::uint64_t> checked(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
  std::uint64_t p = 0;
  // The GCC/Clang builtins return true on overflow; the product is checked before the addend is
  // added.
  if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, &p)) return std::nullopt;
  return p;
}

// The bytes with_capacity reserves per gate.
constexpr std::uint64_t kReservedBytesPerGate =
    sizeof(std::string) + 2 * sizeof(std::uint64_t) + sizeof(double) + 2 * sizeof(std::uint32_t);

}  // namespace

// The bound is PTRDIFF_MAX because larger requests make reserve throw std::length_error instead of
// reporting exhausted memory.
bool GateSequence::reservable(std::uint64_t gates) {
  const std::optional<std::uint64_t> bytes = checked(gates, kReservedBytesPerGate);
  return bytes && *bytes <= static_cast<std::uint64_t>(PTRDIFF_MAX);
}

std::optional<std::string> GateSequence::qv_circuit_refusal(std::uint64_t n_qubits, std::uint64_t depth,
                                                            std::uint64_t n_perms, std::uint64_t n_angles) {
  // An odd qubit leaves one qubit unpaired in each layer.
  const std::uint64_t h = n_qubits / 2;
  if (depth == 0 || h == 0) return std::nullopt;
  const auto pairs = checked(depth, h);
  // Each earlier layer reads all n_qubits permutation entries, and the last reads only its first
  // 2h. For example, n = 5 and depth = 3 give h = 2, so 2*5 + 4 = 14 perms entries and 3*2*4 = 24
  // angles.
  const auto need_perms = checked(depth - 1, n_qubits, 2 * h);
  const auto need_angles = pairs ? checked(*pairs, 4) : std::nullopt;
  // An overflowed count is printed as "over 2^64", not as a wrapped number.
  const auto count = [](const std::optional<std::uint64_t>& n) { return n ? fmt::format("{}", *n) : "over 2^64"; };
  // Permutation entries are checked before angles.
  if (!need_perms || n_perms < *need_perms) {
    return fmt::format("from_qv_circuit needs {} perms entries for depth {} on {} qubits, got {}", count(need_perms),
                       depth, n_qubits, n_perms);
  }
  if (!need_angles || n_angles < *need_angles) {
    return fmt::format("from_qv_circuit needs {} angles for depth {} on {} qubits, got {}", count(need_angles), depth,
                       n_qubits, n_angles);
  }
  // Six qubit entries and four parameters per pair must fit the list's 32-bit offsets.
  const auto qubit_entries = checked(*pairs, 6);
  // Per pair there are four one-qubit RY gates and one two-qubit CNOT, six qubit entries. The four
  // parameters per pair never exceed that, so only qubit entries are checked.
  if (!qubit_entries || *qubit_entries > kMaxGateListEntries) {
    return fmt::format("from_qv_circuit: {} qubit entries would pass the gate list's limit of {}",
                       count(qubit_entries), kMaxGateListEntries);
  }
  return std::nullopt;
}

GateSequence GateSequence::from_qv_circuit(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t depth,
                                           std::span<const std::uint64_t> perms, std::span<const double> angles) {
  const std::uint64_t h = n_qubits / 2;
  // An empty circuit comes back without touching perms or angles.
  if (depth == 0 || h == 0) return GateSequence(n_qubits, n_cbits);
  GateSequence s = with_capacity(n_qubits, n_cbits, qv_gate_count(n_qubits, depth));
  for (std::uint64_t l = 0; l < depth; ++l) {
    for (std::uint64_t i = 0; i < h; ++i) {
      // For example, with n = 5, l = 1 and i = 1: pq = 7 and f = 4*(1*2 + 1) = 12.
      const std::uint64_t pq = l * n_qubits + 2 * i, f = 4 * (l * h + i);
      KQ_CHECK(pq + 1 < perms.size(), "Permutation index {} out of range ({} entries)", pq + 1, perms.size());
      KQ_CHECK(f + 3 < angles.size(), "Angle index {} out of range ({} entries)", f + 3, angles.size());
      // One-element arrays, so each qubit converts to a span without allocating.
      const std::uint64_t q[1] = {perms[pq]}, r[1] = {perms[pq + 1]}, qr[2] = {q[0], r[0]};
      const auto append = [&](std::string_view name, std::span<const std::uint64_t> on, std::span<const double> a) {
        const auto ok = s.add_gate(name, on, a);
        // Any failed append stops the call with add_gate's message, since this builder returns no
        // error.
        KQ_CHECK(ok.has_value(), "{}", ok.error().message);
      };
      // The angle is passed as a one-element span over the local parameter, and add_gate stores a
      // copy of it.
      const auto ry = [&](const std::uint64_t* on, double a) { append("RY", {on, 1}, {&a, 1}); };
      // The gate order per pair is RY q, RY r, CNOT (q, r), RY q, RY r, with angles f through f+3
      // in that order.
      ry(q, angles[f]);
      ry(r, angles[f + 1]);
      append("CNOT", qr, {});
      ry(q, angles[f + 2]);
      ry(r, angles[f + 3]);
    }
  }
  return s;
}

}  // namespace kq
