// Parameter binding of a QuantumDAG (into a copy, or in place) and its gate records.
#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {

// Binds into a clone. Each live node's op is bound from its current op, so earlier in-place
// updates are kept, while template_op keeps its symbols. Slots below node_bound may be vacant,
// hence the null check. Bound names then leave the copy's registry, so a later update_parameters
// on the copy ignores them.
QuantumDAG QuantumDAG::bind(const ParamValues& values) const {
  QuantumDAG copy = clone();
  for (std::uint32_t n = 0; n < copy.graph_.node_bound(); ++n) {
    if (DagNode* node = copy.graph_.node_weight(n)) node->op = node->op.bind(values);
  }
  copy.params_.erase_keys(values);
  return copy;
}

// Each registered name rebinds its nodes from template_op using the whole map, so a name the map
// lacks goes back to its symbol on those nodes. Unregistered names are skipped.
void QuantumDAG::update_parameters(const ParamValues& values) {
  for (const auto& [name, value] : values) {
    const std::vector<std::uint32_t>* nodes = params_.nodes(name);
    if (nodes == nullptr) continue;
    for (const std::uint32_t n : *nodes) {
      DagNode* node = graph_.node_weight(n);
      // A registry entry for a removed node stops here rather than touching a vacant slot.
      KQ_CHECK(node != nullptr, "Node index {} is out of range or vacant", n);
      node->op = node->template_op.bind(values);
    }
  }
}

// Removes n from the list of each plain-variable name in its template; the names stay registered,
// with empty lists if nothing else uses them.
void QuantumDAG::forget_node_params(std::uint32_t n) {
  for (const ParamExpr& p : live(n).template_op.params()) {
    if (p.is_variable()) params_.forget(p.variable().name, n);
  }
}

// Registers n, with each variable's id, under every plain-variable parameter of its template.
// Symbols nested in expressions are not registered.
void QuantumDAG::register_node_params(std::uint32_t n) {
  for (const ParamExpr& p : live(n).template_op.params()) {
    if (p.is_variable()) params_.add(p.variable().name, p.variable().id, n);
  }
}

QuantumDAG QuantumDAG::empty_like() const {
  QuantumDAG out(n_qubits_, n_cbits_);
  // Keeps the names with their ids but without their node lists.
  out.params_ = params_.names_only();
  out.name_ = name_;
  out.target_backend_ = target_backend_;
  out.optimization_level_ = optimization_level_;
  return out;
}

std::vector<NamedGate> QuantumDAG::to_gate_records() const {
  // Records follow topological order. p.value() stops on an unbound symbol, so the graph must be
  // bound first.
  const std::vector<std::uint32_t> order = topological_order();
  std::vector<NamedGate> out;
  out.reserve(order.size());
  for (const std::uint32_t n : order) {
    const DagNode& node = live(n);
    const OpKind kind = node.op.kind();
    if (kind == OpKind::Barrier) continue;
    NamedGate rec{std::string(gate_info(kind).record_name), node.qubits, {}};
    // Custom parameters and Unitary matrices are not exported.
    if (kind != OpKind::Custom) {
      for (const ParamExpr& p : node.op.params()) rec.params.push_back(p.value());
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace kq
