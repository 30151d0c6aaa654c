// Records -> circuit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/interchange/json/json_rebuild.h"

namespace kq::json {
namespace {

// The kinds an "op_type" names, by the catalogue's name text. Wire ends cannot be spliced
// into a wire and Custom and UNITARY carry payloads the name alone does not give: those
// names come back as Custom operations (UNITARY with a "matrix" excepted). Looked up once
// per record, so the names are sorted once.
std::optional<OpKind> kind_of_op_type(std::string_view name) {
  struct Entry {
    std::string_view name;
    OpKind kind;
  };
  static const std::vector<Entry> sorted = [] {
    std::vector<Entry> out;
    for (const GateInfo& g : gate_catalogue()) {
      switch (g.kind) {
        case OpKind::Input: case OpKind::Output: case OpKind::Custom: case OpKind::Unitary: continue;
        default: out.push_back({g.name, g.kind});
      }
    }
    // Stable, so that of two kinds with one name the first in the catalogue wins.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
  }();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it == sorted.end() || it->name != name) return std::nullopt;
  return it->kind;
}

// "instruction 3 (\"CNOT\")", the name cut to a readable length.
std::string record_label(std::size_t index, std::string_view name) {
  constexpr std::size_t kShown = 64;
  std::string shown(name.substr(0, kShown));
  if (name.size() > kShown) {
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    shown += "...";
  }
  return fmt::format("instruction {} ({})", index, quoted_text(shown));
}

// Parameter slot i: the expression when "param_exprs" gives one, else a Variable (id 0)
// when "param_names" names one, else the "params" value (0.0 when absent).
ParamExpr slot(const SerializedOp& rec, std::size_t i) {
  if (i < rec.param_exprs.size() && rec.param_exprs[i]) return *rec.param_exprs[i];
  if (i < rec.param_names.size() && !rec.param_names[i].empty()) return ParamExpr::variable(rec.param_names[i], 0);
  return ParamExpr(i < rec.params.size() ? rec.params[i] : 0.0);
}

std::vector<ParamExpr> slots(const SerializedOp& rec, std::size_t n) {
  std::vector<ParamExpr> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(slot(rec, i));
  return out;
}

std::expected<OpType, Error> unitary_of(const SerializedOp& rec, std::size_t index) {
  const RowList& rows = *rec.matrix;
  const std::size_t side = rows.size();
  const std::size_t k = rec.qubits.size();
  if (k >= 32 || side != (std::size_t{1} << k)) {
    return failf(ErrorKind::Value, "{}: \"matrix\" has {} rows, a UNITARY on {} qubit{} needs {}",
                 record_label(index, rec.op_type), side, k, k == 1 ? "" : "s",
                 k >= 32 ? fmt::format("2^{}", k) : std::to_string(std::size_t{1} << k));
  }
  Matrix m(static_cast<Eigen::Index>(side), static_cast<Eigen::Index>(side));
  for (std::size_t r = 0; r < side; ++r) {
    if (rows[r].size() != side) {
      return failf(ErrorKind::Value, "{}: \"matrix\" row {} has {} entries, expected {}",
                   record_label(index, rec.op_type), r, rows[r].size(), side);
    }
    for (std::size_t c = 0; c < side; ++c) {
      const Complex z = rows[r][c];
      if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
        return failf(ErrorKind::Value, "{}: \"matrix\" entry ({}, {}) is not finite", record_label(index, rec.op_type),
                     r, c);
      }
      m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = z;
    }
  }
  return OpType::unitary(std::move(m));
}

std::expected<OpType, Error> operation_of(const SerializedOp& rec, std::size_t index) {
  if (rec.matrix && rec.op_type == "UNITARY") return unitary_of(rec, index);
  if (const std::optional<OpKind> kind = kind_of_op_type(rec.op_type)) {
    const std::size_t n = gate_info(*kind).n_params;
    return n == 0 ? OpType(*kind) : OpType(*kind, slots(rec, n));
  }
  return OpType::custom(rec.op_type, slots(rec, rec.params.size()));
}

}  // namespace

std::optional<Error> CircuitBuilder::add(const SerializedOp& rec, std::size_t index) {
  if (!rec.classical_bits.empty()) {
    // A record with classical bits is a measurement of its first qubit into each bit.
    if (rec.qubits.empty()) {
      return Error{ErrorKind::Value, fmt::format("{}: classical bits but no qubit to measure", record_label(index, rec.op_type))};
    }
    for (const std::uint64_t b : rec.classical_bits) dag_.add_measure(rec.qubits[0], b);
    return std::nullopt;
  }
  std::expected<OpType, Error> op = operation_of(rec, index);
  if (!op) return std::move(op.error());
  if (std::optional<std::string> e = arity_error(*op, rec.qubits.size())) return Error{ErrorKind::Value, std::move(*e)};
  if (rec.condition) {
    dag_.add_gate_cond(std::move(*op), rec.qubits, rec.condition->cbit, rec.condition->value);
  } else {
    dag_.add_op(std::move(*op), rec.qubits);
  }
  return std::nullopt;
}

QuantumDAG CircuitBuilder::finish(const SerializedMetadata& metadata) && {
  dag_.set_name(metadata.name);
  dag_.set_target_backend(metadata.target_backend);
  dag_.set_optimization_level(metadata.optimization_level);
  return std::move(dag_);
}

std::expected<QuantumDAG, Error> SerializedCircuit::to_dag() const {
  if (std::optional<std::string> e = count_limit_error(*this)) return fail(ErrorKind::Value, std::move(*e));
  CircuitBuilder b(n_qubits, n_cbits);
  std::uint64_t n_nodes = 0, n_wires = 0;
  for (const SerializedOp& rec : instructions) {
    n_nodes += std::max<std::size_t>(rec.classical_bits.size(), 1);
    n_wires += rec.qubits.size() + 2 * rec.classical_bits.size() + (rec.condition ? 1 : 0);
  }
  b.reserve(n_nodes, n_wires);
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    if (std::optional<Error> e = b.add(instructions[i], i)) return std::unexpected(std::move(*e));
  }
  return std::move(b).finish(metadata);
}

}  // namespace kq::json
