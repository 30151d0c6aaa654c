#include "kq/ir/circuit/gate_sequence.h"

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"

namespace kq {

namespace {

struct NameEntry {
  std::string_view name;
  OpKind kind;
};

// Lower-cased gate names understood by to_dag. "input" and "output" are deliberately
// absent: wire ends spliced into the middle of a wire would break the graph's shape, so
// those names fall through to Custom like any other unknown name.
constexpr NameEntry kNames[] = {
    {"h", OpKind::H},         {"x", OpKind::X},         {"y", OpKind::Y},          {"z", OpKind::Z},
    {"s", OpKind::S},         {"t", OpKind::T},         {"sdg", OpKind::Sdg},      {"tdg", OpKind::Tdg},
    {"sx", OpKind::SX},       {"sxdg", OpKind::SXdg},   {"id", OpKind::Id},        {"rx", OpKind::Rx},
    {"ry", OpKind::Ry},       {"rz", OpKind::Rz},       {"r1", OpKind::R1},        {"p", OpKind::P},
    {"phase", OpKind::P},     {"u", OpKind::U},         {"cx", OpKind::CNOT},      {"cnot", OpKind::CNOT},
    {"cz", OpKind::CZ},       {"cy", OpKind::CY},       {"swap", OpKind::SWAP},    {"iswap", OpKind::ISWAP},
    {"ecr", OpKind::ECR},     {"rzz", OpKind::Rzz},     {"rxx", OpKind::Rxx},      {"ryy", OpKind::Ryy},
    {"crx", OpKind::CRx},     {"crz", OpKind::CRz},     {"cp", OpKind::CP},        {"cu", OpKind::Cu},
    {"cu3", OpKind::Cu},      {"ccx", OpKind::CCX},     {"toffoli", OpKind::CCX},  {"cswap", OpKind::CSWAP},
    {"measure", OpKind::Measure}, {"barrier", OpKind::Barrier}, {"reset", OpKind::Reset},
};

// Every target above is ASCII, so folding ASCII letters matches exactly what full
// Unicode lower-casing would.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<OpKind> lookup(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const NameEntry& e : kNames) {
    if (e.name == lower) return e.kind;
  }
  return std::nullopt;
}

OpType operation_for(const GateView& g) {
  const std::optional<OpKind> kind = lookup(g.name);
  if (!kind) {
    std::vector<ParamExpr> params(g.params.begin(), g.params.end());
    return OpType::custom(std::string(g.name), std::move(params));
  }
  const std::uint8_t n = gate_info(*kind).n_params;
  if (n == 0) return OpType(*kind);
  std::vector<ParamExpr> angles;
  for (std::size_t i = 0; i < n; ++i) angles.emplace_back(i < g.params.size() ? g.params[i] : 0.0);
  return OpType(*kind, std::move(angles));
}

}  // namespace

std::optional<std::uint32_t> gate_list_end(std::uint64_t current, std::uint64_t added) {
  if (current > kMaxGateListEntries || added > kMaxGateListEntries - current) return std::nullopt;
  return static_cast<std::uint32_t>(current + added);
}

GateSequence GateSequence::with_capacity(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t gates) {
  GateSequence s(n_qubits, n_cbits);
  s.names_.reserve(gates);
  s.qubits_.reserve(2 * gates);
  s.qubit_ends_.reserve(gates);
  s.params_.reserve(gates);
  s.param_ends_.reserve(gates);
  return s;
}

std::expected<void, Error> GateSequence::add_gate(std::string_view name, std::span<const std::uint64_t> qubits,
                                                  std::span<const double> params) {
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
  qubits_.insert(qubits_.end(), qubits.begin(), qubits.end());
  qubit_ends_.push_back(*qend);
  params_.insert(params_.end(), params.begin(), params.end());
  param_ends_.push_back(*pend);
  names_.emplace_back(name);
  return {};
}

std::expected<void, Error> GateSequence::extend(std::span<const NamedGate> records) {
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
    if (auto ok = add_gate(r.name, r.qubits, r.params); !ok) return ok;
  }
  return {};
}

std::expected<void, Error> GateSequence::add_unitary(std::span<const std::uint64_t> qubits, Matrix m) {
  const std::uint64_t i = gate_count();
  if (auto ok = add_gate("UNITARY", qubits, {}); !ok) return ok;
  matrices_.insert_or_assign(i, std::move(m));
  return {};
}

GateView GateSequence::gate(std::uint64_t i) const {
  KQ_CHECK(i < names_.size(), "Gate index {} out of range ({} gates)", i, names_.size());
  const std::uint64_t qs = i == 0 ? 0 : qubit_ends_[i - 1], qe = qubit_ends_[i];
  const std::uint64_t ps = i == 0 ? 0 : param_ends_[i - 1], pe = param_ends_[i];
  KQ_CHECK(qs <= qe && qe <= qubits_.size() && ps <= pe && pe <= params_.size(), "Gate {} has a broken span", i);
  return {names_[i], std::span<const std::uint64_t>(qubits_).subspan(qs, qe - qs),
          std::span<const double>(params_).subspan(ps, pe - ps)};
}

std::optional<GateView> GateSequence::next_gate(std::uint64_t& cursor) const {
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
    OpType op = m != matrices_.end() ? OpType::unitary(m->second) : operation_for(g);
    if (std::optional<std::string> e = arity_error(op, g.qubits.size())) return fail(ErrorKind::Value, std::move(*e));
    dag.add_op(std::move(op), g.qubits);
  }
  return dag;
}

GateSequence GateSequence::from_qv_circuit(std::uint64_t n_qubits, std::uint64_t n_cbits, std::uint64_t depth,
                                           std::span<const std::uint64_t> perms, std::span<const double> angles) {
  const std::uint64_t h = n_qubits / 2;
  GateSequence s = with_capacity(n_qubits, n_cbits, depth * h * 5);
  for (std::uint64_t l = 0; l < depth; ++l) {
    for (std::uint64_t i = 0; i < h; ++i) {
      const std::uint64_t pq = l * n_qubits + 2 * i, f = 4 * (l * h + i);
      KQ_CHECK(pq + 1 < perms.size(), "Permutation index {} out of range ({} entries)", pq + 1, perms.size());
      KQ_CHECK(f + 3 < angles.size(), "Angle index {} out of range ({} entries)", f + 3, angles.size());
      const std::uint64_t q[1] = {perms[pq]}, r[1] = {perms[pq + 1]}, qr[2] = {q[0], r[0]};
      const auto append = [&](std::string_view name, std::span<const std::uint64_t> on, std::span<const double> a) {
        const auto ok = s.add_gate(name, on, a);
        KQ_CHECK(ok.has_value(), "{}", ok.error().message);
      };
      const auto ry = [&](const std::uint64_t* on, double a) { append("RY", {on, 1}, {&a, 1}); };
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
