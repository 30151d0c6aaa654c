#include "kq/ir/adjoint/adjoint_circuit.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/adjoint/param_derivative.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/state/run_check.h"

namespace kq::adjoint {
namespace {

bool left_out(OpKind kind) {
  return kind == OpKind::Measure || kind == OpKind::MeasureAll || kind == OpKind::Barrier ||
         kind == OpKind::Input || kind == OpKind::Output;
}

std::uint8_t generator_code(OpKind kind) {
  switch (kind) {
    case OpKind::Rx: case OpKind::Rxx: return 1;
    case OpKind::Ry: case OpKind::Ryy: return 2;
    case OpKind::Rz: case OpKind::Rzz: return 3;
    default: return 0;
  }
}

// What the parameter registry tells about names: their positions and, for names the call
// does not give, the value update_parameters left in a bare slot.
class Registry {
 public:
  explicit Registry(const QuantumDAG& circuit) : circuit_(circuit), names_(circuit.parameter_names()) {
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], i);
  }

  const std::vector<std::string>& names() const { return names_; }
  std::optional<std::size_t> index(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? std::nullopt : std::optional(it->second);
  }

  // The number in a slot whose template is the bare symbol `name`, if one holds a number.
  std::optional<double> current_value(const std::string& name) const {
    const std::vector<std::uint32_t>* nodes = circuit_.params().nodes(name);
    if (nodes == nullptr) return std::nullopt;
    for (const std::uint32_t n : *nodes) {
      const DagNode* node = circuit_.node(n);
      if (node == nullptr) continue;
      const auto t = node->template_op.params();
      const auto o = node->op.params();
      for (std::size_t i = 0; i < t.size() && i < o.size(); ++i) {
        if (t[i].is_variable() && t[i].variable().name == name) {
          if (auto v = o[i].is_const()) return v;
        }
      }
    }
    return std::nullopt;
  }

 private:
  const QuantumDAG& circuit_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> index_;
};

std::vector<std::string> unique_names(const ParamExpr& p) {
  std::vector<std::string> v = p.variable_names();
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// One parameter slot of a kept gate: its template, its current form and the value used.
struct SlotSource {
  const ParamExpr* templ = nullptr;  // null when the node's template does not match its op
  const ParamExpr* current = nullptr;
  ParamExpr bound;
  bool from_template = false;
};

SlotSource bind_slot(const ParamExpr* templ, const ParamExpr& current, const Registry& reg, const ParamValues& values) {
  SlotSource s{templ, &current, {}, false};
  if (templ != nullptr) {
    const std::vector<std::string> names = unique_names(*templ);
    s.from_template = !names.empty() && std::ranges::all_of(names, [&](const std::string& n) {
      return reg.index(n).has_value() && values.contains(n);
    });
  }
  s.bound = s.from_template ? templ->bind(values) : current.bind(values);
  return s;
}

// d angle / d name for every registered name the slot depends on. The template is
// differentiated when every one of its names has a known value (given, or left by
// update_parameters; names bound away count only while still symbolic in the slot);
// otherwise the slot's current form is.
std::vector<std::pair<std::size_t, double>> slot_terms(const SlotSource& s, const Registry& reg,
                                                      const ParamValues& values) {
  std::vector<std::pair<std::size_t, double>> out;
  auto collect = [&](const ParamExpr& expr, const ParamValues& at) {
    for (const std::string& name : unique_names(expr)) {
      const auto k = reg.index(name);
      if (!k) continue;  // names outside the registry are not reported
      if (auto d = differentiate(expr, at, name)) out.emplace_back(*k, d->slope);
    }
  };
  if (s.templ != nullptr) {
    const std::vector<std::string> names = unique_names(*s.templ);
    const std::vector<std::string> symbolic = unique_names(*s.current);
    ParamValues at;
    bool known = std::ranges::any_of(names, [&](const std::string& n) { return reg.index(n).has_value(); });
    for (const std::string& n : names) {
      if (!known) break;
      const auto given = values.find(n);
      if (reg.index(n)) {
        if (given != values.end()) {
          at.emplace(n, given->second);
        } else if (auto v = reg.current_value(n)) {
          at.emplace(n, *v);
        } else {
          known = false;
        }
      } else if (given != values.end() && std::ranges::binary_search(symbolic, n)) {
        at.emplace(n, given->second);
      } else {
        known = false;
      }
    }
    if (known) {
      collect(*s.templ, at);
      return out;
    }
  }
  collect(*s.current, values);
  return out;
}

// Row-major entries of a column-major matrix.
std::vector<std::complex<double>> rows_of(const Matrix& m) {
  std::vector<std::complex<double>> out;
  out.reserve(static_cast<std::size_t>(m.size()));
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    for (Eigen::Index c = 0; c < m.cols(); ++c) out.push_back(m(r, c));
  }
  return out;
}

// The column of the one nonzero entry of each row of a row-major 4x4 matrix, if every row
// has exactly one.
std::optional<std::array<std::uint8_t, 4>> monomial_columns(const std::vector<std::complex<double>>& m) {
  std::array<std::uint8_t, 4> cols{};
  for (int r = 0; r < 4; ++r) {
    int found = 0;
    for (int c = 0; c < 4; ++c) {
      if (m[4 * r + c] != std::complex<double>(0.0, 0.0)) {
        cols[r] = static_cast<std::uint8_t>(c);
        ++found;
      }
    }
    if (found != 1) return std::nullopt;
  }
  return cols;
}

OpType op_with_params(const OpType& op, std::vector<ParamExpr> params) {
  if (op.params().empty()) return op;
  return OpType(op.kind(), std::move(params));
}

}  // namespace

std::string missing_parameters_text(std::vector<std::string> names) {
  std::ranges::sort(names);  // std::string compares bytes as unsigned char
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return fmt::format(
      "no value provided for parameter(s): {}. Pass all parameter values via param_values= (the dag itself stays "
      "unbound)",
      fmt::join(names, ", "));
}

std::expected<AdjointCircuit, Error> prepare_adjoint_circuit(const QuantumDAG& circuit, const ParamValues& values) {
  const Registry reg(circuit);
  std::vector<const DagNode*> kept;
  for (const DagNode* node : circuit.topological_ops()) {
    if (!left_out(node->op.kind())) kept.push_back(node);
  }

  // Every slot bound first: names still symbolic anywhere are reported together.
  std::vector<std::vector<SlotSource>> slots(kept.size());
  std::vector<std::string> missing;
  for (std::size_t g = 0; g < kept.size(); ++g) {
    const DagNode& node = *kept[g];
    const auto cur = node.op.params();
    const auto tpl = node.template_op.params();
    const bool matching = node.template_op.kind() == node.op.kind() && tpl.size() == cur.size();
    for (std::size_t i = 0; i < cur.size(); ++i) {
      slots[g].push_back(bind_slot(matching ? &tpl[i] : nullptr, cur[i], reg, values));
      for (std::string& name : slots[g].back().bound.variable_names()) missing.push_back(std::move(name));
    }
  }
  if (!missing.empty()) return fail(ErrorKind::Method, missing_parameters_text(std::move(missing)));
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));

  AdjointCircuit out;
  out.n_qubits = circuit.n_qubits();
  out.names = reg.names();
  out.gates.reserve(kept.size());
  for (std::size_t g = 0; g < kept.size(); ++g) {
    const DagNode& node = *kept[g];
    AdjointGate gate;
    gate.qubits = node.qubits;
    std::vector<ParamExpr> bound;
    for (const SlotSource& s : slots[g]) bound.push_back(s.bound);
    const OpType op = op_with_params(node.op, std::move(bound));  // a Reset's matrix is the identity
    const Matrix m = op.matrix();
    if (gate.qubits.size() <= 2) {
      gate.forward = rows_of(m);
      gate.inverse = rows_of(m.adjoint());
      if (gate.qubits.size() == 2) {
        const auto fc = monomial_columns(gate.forward), ic = monomial_columns(gate.inverse);
        if (fc && ic) {
          gate.monomial = true;
          gate.forward_cols = *fc;
          gate.inverse_cols = *ic;
        }
      }
    } else {
      gate.forward_dense = m;
      gate.inverse_dense = m.adjoint();
    }
    const OpType& tpl = node.template_op;
    const std::uint8_t code = generator_code(tpl.kind());
    if (code != 0 && tpl.kind() == op.kind() && tpl.params().size() == 1 && tpl.params()[0].is_variable()) {
      if (const auto k = reg.index(tpl.params()[0].variable().name)) {
        gate.generator = code;
        gate.fast_param = *k;
      }
    }
    if (gate.generator == 0) {
      for (std::size_t i = 0; i < slots[g].size(); ++i) {
        auto terms = slot_terms(slots[g][i], reg, values);
        if (terms.empty()) continue;
        const Matrix a = angle_derivative(op, i) * m.adjoint();
        gate.angles.push_back(AngleDerivative{rows_of(a), std::move(terms)});
      }
    }
    gate.trainable = gate.generator != 0 || !gate.angles.empty();
    out.trainable_count += gate.trainable ? 1 : 0;
    out.gates.push_back(std::move(gate));
  }
  return out;
}

}  // namespace kq::adjoint
