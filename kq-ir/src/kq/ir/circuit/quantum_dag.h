#pragma once
// The circuit graph: operations as nodes, qubit and classical wires as edges, one Input and
// one Output node per qubit, the parameter registry and the last node per classical bit.
// Node indices are stable (see stable_graph.h); the compiler edits the graph directly and
// relies on how indices are handed out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/ir/circuit/dag_node.h"
#include "kq/ir/circuit/named_gate.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/circuit/param_registry.h"
#include "kq/ir/circuit/stable_graph.h"

namespace kq {

/// One wire seen from a node: the edge index, its weight and the node at its other end.
struct WireRef {
  std::uint32_t edge;
  Wire wire;
  std::uint32_t other;  ///< source of an incoming wire, target of an outgoing one
};

/// The refusal text when an operation of `op`'s kind cannot act on `n_qubits` qubits
/// (every fixed-arity kind needs exactly its arity, a Unitary of side 2^k exactly k
/// qubits; Barrier, Custom and MeasureAll take any count), else nothing.
std::optional<std::string> arity_error(const OpType& op, std::uint64_t n_qubits);

/// The qubit of the earliest entry of `qubits` that occurs again later in the list (the
/// one named by the duplicate-qubit refusal), or none when all entries differ.
std::optional<std::uint64_t> first_repeated_qubit(std::span<const std::uint64_t> qubits);

class QuantumDAG {
 public:
  using Graph = StableGraph<DagNode, Wire>;

  /// An empty circuit: for each qubit q, Input node 2q and Output node 2q + 1 joined by
  /// qubit wire (edge) q.
  QuantumDAG(std::uint64_t n_qubits, std::uint64_t n_cbits);

  /// Bytes the tables of an empty circuit with these counts take, or nullopt when the graph's
  /// 32-bit indices cannot number its wire ends or the size does not fit in 64 bits.
  static std::optional<std::uint64_t> table_bytes(std::uint64_t n_qubits, std::uint64_t n_cbits);

  /// Independent deep copy; every node and edge index keeps its meaning.
  QuantumDAG clone() const { return *this; }

  // ---- appending ----

  /// Makes room in the graph's tables for `n_nodes` more nodes and `n_wires` more wires,
  /// so a circuit built from a known count does not regrow them. Indices are unaffected.
  void reserve_ops(std::uint64_t n_nodes, std::uint64_t n_wires);

  /// Appends `op` on `qubits` and returns the new node's index. Stops the call, before
  /// anything changes, on a qubit out of range ("Qubit {} out of range (circuit has {}
  /// qubits)"), a repeated qubit ("Duplicate qubit index {} in gate {}") or a qubit count
  /// that does not fit the operation's arity (arity_error's text; Barrier,
  /// Custom and MeasureAll take any list, a Unitary of side 2^k takes k qubits).
  std::uint32_t add_op(OpType op, std::span<const std::uint64_t> qubits);
  std::uint32_t add_op(OpType op, std::initializer_list<std::uint64_t> qubits) {
    return add_op(std::move(op), std::span<const std::uint64_t>(qubits.begin(), qubits.size()));
  }

  /// Appends a measurement of `qubit` into classical bit `cbit`, chained after the bit's
  /// last node. Stops on "Qubit {} out of range" or "Classical bit {} out of range".
  std::uint32_t add_measure(std::uint64_t qubit, std::uint64_t cbit);

  /// The same measurement, run only when `condition` holds; it is chained after the last
  /// node of the condition's bit too. Stops as add_measure, or on the condition's bit.
  std::uint32_t add_measure_cond(std::uint64_t qubit, std::uint64_t cbit, Condition condition);

  /// Appends `op` conditioned on bit `cbit` holding `value`, chained after the bit's last
  /// node. Stops on "Classical bit {} out of range", then as add_op.
  std::uint32_t add_gate_cond(OpType op, std::span<const std::uint64_t> qubits, std::uint64_t cbit,
                              std::uint64_t value);

  /// Appends a copy of `node` (operation, template, condition, classical bits) on its
  /// qubits, chained after the last node of its condition's bit and of each classical bit
  /// it writes (which it then becomes); its template's bare symbols are registered. For
  /// passes that rebuild a circuit node by node. Stops as add_op and on a classical bit out
  /// of range ("Classical bit {} out of range").
  std::uint32_t append_node(const DagNode& node);

  // ---- queries ----

  /// Operation nodes (wire ends left out) by Kahn's algorithm, smallest ready index first.
  /// Stops with "DAG must be acyclic" when not every node can be ordered.
  std::vector<std::uint32_t> topological_order() const;
  /// The nodes of topological_order().
  std::vector<const DagNode*> topological_ops() const;
  /// Number of operation nodes.
  std::uint64_t gate_count() const;
  /// Largest level (1 + largest level of the operation predecessors), 0 without operations.
  std::uint64_t depth() const;
  /// Entry l lists the operation nodes of level l + 1. The order inside a layer is unspecified.
  std::vector<std::vector<std::uint32_t>> layers() const;
  /// Number of operation nodes whose OpType::name equals `name` byte for byte.
  std::uint64_t count_ops(std::string_view name) const;
  /// Sources of a node's incoming wires, newest first, wire ends skipped, one per wire;
  /// empty for an index out of range or vacant.
  std::vector<std::uint32_t> predecessor_ops(std::uint32_t n) const;
  /// True for an Input or Output node. Precondition: the node is live.
  bool is_boundary(std::uint32_t n) const;

  // ---- parameters and records ----

  /// Registered names in order of first appearance (bare Variable parameters only).
  std::vector<std::string> parameter_names() const { return params_.names(); }
  std::size_t n_parameters() const { return params_.size(); }
  /// A copy with `values` bound into every op (templates unchanged) and the bound names
  /// removed from the registry.
  QuantumDAG bind(const ParamValues& values) const;
  /// In place: each node registered under a given name gets its template bound with all
  /// of `values` as its op.
  void update_parameters(const ParamValues& values);
  /// Forgets node `n` in the registry: it leaves the node list of every bare symbol of its
  /// template (the parameters it was registered with); names keep their place. Call it
  /// before removing a node that may hold symbols. Precondition: the node is live.
  void forget_node_params(std::uint32_t n);
  /// Registers the bare symbols of node `n`'s template (for a new node, its operation), as
  /// add_op does.
  /// Precondition: the node is live.
  void register_node_params(std::uint32_t n);
  /// Points the record of classical bit `cbit` at `node` (none: no node wrote it).
  /// Precondition: cbit < n_cbits().
  void set_cbit_last(std::uint64_t cbit, std::optional<std::uint32_t> node);
  /// An empty circuit with this one's counts, metadata and registered names (in place,
  /// without nodes), for passes that rebuild a circuit gate by gate.
  QuantumDAG empty_like() const;
  /// Plain records in topological order (Barrier left out); stops on an unbound symbol.
  std::vector<NamedGate> to_gate_records() const;

  // ---- direct graph access and edits (registry and classical-bit record untouched) ----

  /// The node at `n`, or nullptr when out of range or vacant.
  const DagNode* node(std::uint32_t n) const { return graph_.node_weight(n); }
  /// Incoming / outgoing wires of a live node, newest first.
  std::vector<WireRef> incoming_wires(std::uint32_t n) const;
  std::vector<WireRef> outgoing_wires(std::uint32_t n) const;
  /// Adds a node without wires: the most recently vacated index, else the next new one.
  std::uint32_t add_node(DagNode node);
  /// Adds the wire source -> target at the front of both lists. Precondition: both live.
  std::uint32_t add_wire(std::uint32_t source, std::uint32_t target, Wire wire);
  /// Removes a node and every wire at it; none when out of range or vacant.
  std::optional<DagNode> remove_node(std::uint32_t n);

  // ---- fields ----

  std::uint64_t n_qubits() const { return n_qubits_; }
  std::uint64_t n_cbits() const { return n_cbits_; }
  const Graph& graph() const { return graph_; }
  const std::vector<std::uint32_t>& input_nodes() const { return input_nodes_; }
  const std::vector<std::optional<std::uint32_t>>& cbit_last() const { return cbit_last_; }
  const ParamRegistry& params() const { return params_; }

  /// Metadata carried for the JSON circuit format.
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& target_backend() const { return target_backend_; }
  std::uint8_t optimization_level() const { return optimization_level_; }
  void set_name(std::optional<std::string> v) { name_ = std::move(v); }
  void set_target_backend(std::optional<std::string> v) { target_backend_ = std::move(v); }
  void set_optimization_level(std::uint8_t v) { optimization_level_ = v; }

 private:
  const DagNode& live(std::uint32_t n) const;
  void check_qubits(const OpType& op, std::span<const std::uint64_t> qubits) const;
  void splice(std::uint32_t n, std::uint64_t q);
  void chain_cbit(std::uint32_t n, std::uint64_t cbit);
  std::vector<std::uint64_t> levels(const std::vector<std::uint32_t>& order) const;

  Graph graph_;
  std::vector<std::uint32_t> input_nodes_;
  std::vector<std::uint32_t> output_nodes_;
  std::vector<std::optional<std::uint32_t>> cbit_last_;
  ParamRegistry params_;
  std::optional<std::string> name_;
  std::optional<std::string> target_backend_;
  std::uint8_t optimization_level_ = 0;
  std::uint64_t n_qubits_ = 0;
  std::uint64_t n_cbits_ = 0;
};

/// The nodes at `indices`, in order. Stops on an index out of range or vacant.
std::vector<const DagNode*> collect_node_refs(const QuantumDAG& dag, std::span<const std::uint32_t> indices);

/// Copies of the registered parameter names, in order of first appearance.
std::vector<std::string> collect_parameter_names(const QuantumDAG& dag);

}  // namespace kq
