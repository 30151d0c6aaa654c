/*
 * Keeps a circuit as a graph in which each qubit starts as an Input node wired straight to its
 * Output node. Appending an operation first checks its qubits, then adds the node, registers its
 * parameters and splices it into each qubit's wire just before that qubit's Output node.
 * cbit_last_ holds the last node on each classical bit; every node that reads or writes a bit gets
 * a classical wire from that node and then takes its place. add_node, add_wire and remove_node go
 * straight to the graph and leave the registry and cbit_last_ alone.
 */
#include "kq/ir/circuit/quantum_dag.h"

#include <algorithm>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/gate_catalogue.h"

namespace kq {

// cbit_last_(n_cbits) starts every bit as an empty optional, meaning no node has touched it yet.
QuantumDAG::QuantumDAG(std::uint64_t n_qubits, std::uint64_t n_cbits)
    : cbit_last_(n_cbits), n_qubits_(n_qubits), n_cbits_(n_cbits) {
  // The 32-bit casts are taken only when 2 * n_qubits stays below kNoIndex, so larger counts skip
  // the reserve rather than pass a wrapped size.
  if (n_qubits < kNoIndex / 2) graph_.reserve(static_cast<std::uint32_t>(2 * n_qubits), static_cast<std::uint32_t>(n_qubits));
  input_nodes_.reserve(n_qubits);
  output_nodes_.reserve(n_qubits);
  // On an empty graph, adding Input and then Output gives qubit q nodes 2q and 2q + 1 and edge q.
  // For 2 qubits that is edge 0 (0->1) and edge 1 (2->3).
  for (std::uint64_t q = 0; q < n_qubits; ++q) {
    const std::uint64_t qs[1] = {q};
    const std::uint32_t in = graph_.add_node(DagNode(OpKind::Input, qs));
    const std::uint32_t out = graph_.add_node(DagNode(OpKind::Output, qs));
    graph_.add_edge(in, out, Wire::qubit(q));
    input_nodes_.push_back(in);
    output_nodes_.push_back(out);
  }
}

// Each qubit costs two node slots, one edge slot and one uint32 entry in each of input_nodes_ and
// output_nodes_. Each classical bit costs one optional in cbit_last_. The qubit limit matches the
// constructor's reserve test.
std::optional<std::uint64_t> QuantumDAG::table_bytes(std::uint64_t n_qubits, std::uint64_t n_cbits) {
  if (n_qubits >= kNoIndex / 2) return std::nullopt;
  const std::uint64_t per_qubit =
      2 * Graph::node_slot_bytes() + Graph::edge_slot_bytes() + 2 * sizeof(std::uint32_t);
  const std::uint64_t per_cbit = sizeof(std::optional<std::uint32_t>);
  const std::uint64_t qubit_bytes = n_qubits * per_qubit;
  // The cbit product is checked against the room left below UINT64_MAX before adding, so the sum
  // cannot wrap.
  if (n_cbits > (UINT64_MAX - qubit_bytes) / per_cbit) return std::nullopt;
  return qubit_bytes + n_cbits * per_cbit;
}

void QuantumDAG::reserve_ops(std::uint64_t n_nodes, std::uint64_t n_wires) {
  // Adds in 64 bits and clamps at kNoIndex, so an oversized request saturates the bound instead of
  // wrapping on the cast back to 32 bits.
  const auto total = [](std::uint32_t have, std::uint64_t more) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{have} + more, kNoIndex));
  };
  graph_.reserve(total(graph_.node_bound(), n_nodes), total(graph_.edge_bound(), n_wires));
}

const DagNode& QuantumDAG::live(std::uint32_t n) const {
  const DagNode* node = graph_.node_weight(n);
  KQ_CHECK(node != nullptr, "Node index {} is out of range or vacant", n);
  return *node;
}

std::optional<std::string> arity_error(const OpType& op, std::uint64_t n_qubits) {
  // A node whose qubit count differs from its kind's would be simulated on the wrong
  // number of qubits, so it is refused.
  const GateInfo& g = gate_info(op.kind());
  // Kinds with no fixed arity other than Unitary fall through to accept any count.
  std::uint64_t expected = 0;
  if (g.fixed_arity) {
    expected = g.arity;
  } else if (op.kind() == OpKind::Unitary) {
    const Matrix& m = op.unitary_matrix();
    const auto side = static_cast<std::uint64_t>(m.rows());
    // side & (side - 1) clears the lowest set bit, so it is zero only for a power of two. The side
    // == 0 test keeps an empty matrix out.
    if (m.rows() != m.cols() || side == 0 || (side & (side - 1)) != 0) {
      return fmt::format("Gate UNITARY needs a square matrix with a power-of-two side, got {}x{}", m.rows(),
                         m.cols());
    }
    // The trailing-zero count of a power of two is its log2: an 8x8 matrix needs 3 qubits and a
    // 1x1 matrix needs 0.
    expected = static_cast<std::uint64_t>(std::countr_zero(side));
  } else {
    return std::nullopt;
  }
  if (n_qubits == expected) return std::nullopt;
  return fmt::format("Gate {} expects {} qubit{}, got {}", op.name(), expected, expected == 1 ? "" : "s", n_qubits);
}

std::optional<std::uint64_t> first_repeated_qubit(std::span<const std::uint64_t> qubits) {
  constexpr std::size_t kPairwiseMax = 32;
  // Short lists use the quadratic scan, which returns qubits[i] for the smallest i that has an
  // equal later entry.
  if (qubits.size() <= kPairwiseMax) {
    for (std::size_t i = 0; i < qubits.size(); ++i) {
      for (std::size_t j = i + 1; j < qubits.size(); ++j) {
        if (qubits[i] == qubits[j]) return qubits[i];
      }
    }
    return std::nullopt;
  }
  // Wide lists (barriers across a large register): the earliest entry that occurs again
  // later is the first, in list order, of the values that occur more than once.
  std::vector<std::uint64_t> sorted(qubits.begin(), qubits.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint64_t> repeated;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // The extra test keeps each repeated value once, so `repeated` stays sorted and free of
    // duplicates for binary_search.
    if (sorted[i] == sorted[i - 1] && (repeated.empty() || repeated.back() != sorted[i])) repeated.push_back(sorted[i]);
  }
  // Scanning in the original order finds the earliest entry whose value recurs. For 0..99 with
  // entries 90=70 and 95=20, repeated is {20, 70}, and 20 is met at index 20 before 70.
  for (const std::uint64_t q : qubits) {
    if (std::binary_search(repeated.begin(), repeated.end(), q)) return q;
  }
  return std::nullopt;
}

// Checks run in a fixed order: range, then duplicates, then arity. {7, 7} on 3 qubits reports the
// range error. Nothing is touched before all three checks pass.
void QuantumDAG::check_qubits(const OpType& op, std::span<const std::uint64_t> qubits) const {
  for (const std::uint64_t q : qubits) {
    KQ_CHECK(q < n_qubits_, "Qubit {} out of range (circuit has {} qubits)", q, n_qubits_);
  }
  if (const std::optional<std::uint64_t> q = first_repeated_qubit(qubits)) {
    stopf("Duplicate qubit index {} in gate {}", *q, op.message_text());
  }
  if (std::optional<std::string> e = arity_error(op, qubits.size())) stop(std::move(*e));
}

// Searches the Output node's incoming wires by weight for qubit q's wire. Removing it before
// adding lets prev -> n take the vacated edge index: H on qubit 0 of a fresh 2-qubit circuit turns
// edge 0 into 0->4 and adds edge 2 as 4->1.
void QuantumDAG::splice(std::uint32_t n, std::uint64_t q) {
  const std::uint32_t out = output_nodes_[q];
  std::uint32_t e = graph_.first_edge(out, Graph::kIn);
  while (e != kNoIndex && !(*graph_.edge_weight(e) == Wire::qubit(q))) e = graph_.next_edge(e, Graph::kIn);
  KQ_CHECK(e != kNoIndex, "Output node must have incoming qubit wire");
  const std::uint32_t prev = graph_.edge_source(e);
  graph_.remove_edge(e);
  graph_.add_edge(prev, n, Wire::qubit(q));
  graph_.add_edge(n, out, Wire::qubit(q));
}

void QuantumDAG::chain_cbit(std::uint32_t n, std::uint64_t cbit) {
  // The classical wire orders n after the bit's previous node. The first node on a bit gets no
  // wire but still becomes its last node.
  if (const std::optional<std::uint32_t> prev = cbit_last_[cbit]) graph_.add_edge(*prev, n, Wire::classical(cbit));
  cbit_last_[cbit] = n;
}

// Checking first leaves a refused op with no effect. Registration follows add_node because it
// records the new index. Splicing in list order puts the last listed qubit's wire at the front of
// the incoming list.
std::uint32_t QuantumDAG::add_op(OpType op, std::span<const std::uint64_t> qubits) {
  check_qubits(op, qubits);
  const std::uint32_t n = graph_.add_node(DagNode(std::move(op), qubits));
  register_node_params(n);
  for (const std::uint64_t q : qubits) splice(n, q);
  return n;
}

std::uint32_t QuantumDAG::add_measure(std::uint64_t qubit, std::uint64_t cbit) {
  KQ_CHECK(qubit < n_qubits_, "Qubit {} out of range", qubit);
  KQ_CHECK(cbit < n_cbits_, "Classical bit {} out of range", cbit);
  const std::uint64_t qs[1] = {qubit};
  DagNode node(OpKind::Measure, qs);
  // The measured bit goes into clbits, and chain_cbit below makes this node the bit's last node.
  node.clbits.push_back(cbit);
  const std::uint32_t n = graph_.add_node(std::move(node));
  splice(n, qubit);
  chain_cbit(n, cbit);
  return n;
}

std::uint32_t QuantumDAG::add_measure_cond(std::uint64_t qubit, std::uint64_t cbit, Condition condition) {
  // The condition bit is checked before add_measure, so a bad condition changes nothing.
  KQ_CHECK(condition.cbit < n_cbits_, "Classical bit {} out of range", condition.cbit);
  const std::uint32_t n = add_measure(qubit, cbit);
  // After add_measure, cbit_last_[cbit] is n itself, so chaining the same bit again would wire the
  // node to itself.
  if (condition.cbit != cbit) chain_cbit(n, condition.cbit);
  graph_.node_weight(n)->condition = condition;
  return n;
}

std::uint32_t QuantumDAG::add_gate_cond(OpType op, std::span<const std::uint64_t> qubits, std::uint64_t cbit,
                                        std::uint64_t value) {
  // The bit is checked before add_op's qubit checks, so a bad bit is reported even when the qubits
  // are also bad.
  KQ_CHECK(cbit < n_cbits_, "Classical bit {} out of range", cbit);
  const std::uint32_t n = add_op(std::move(op), qubits);
  chain_cbit(n, cbit);
  graph_.node_weight(n)->condition = Condition{cbit, value};
  return n;
}

void QuantumDAG::set_cbit_last(std::uint64_t cbit, std::optional<std::uint32_t> node) {
  KQ_CHECK(cbit < n_cbits_, "Classical bit {} out of range", cbit);
  cbit_last_[cbit] = node;
}

// The bits are gathered in order: the condition bit first, then each clbit not already listed. A
// bit that is both gets one wire. Every check runs before the graph changes.
std::uint32_t QuantumDAG::append_node(const DagNode& node) {
  std::vector<std::uint64_t> bits;
  if (node.condition) bits.push_back(node.condition->cbit);
  for (const std::uint64_t c : node.clbits) {
    if (std::find(bits.begin(), bits.end(), c) == bits.end()) bits.push_back(c);
  }
  for (const std::uint64_t c : bits) KQ_CHECK(c < n_cbits_, "Classical bit {} out of range", c);
  check_qubits(node.op, node.qubits);
  const std::uint32_t n = graph_.add_node(node);
  register_node_params(n);
  for (const std::uint64_t q : node.qubits) splice(n, q);
  for (const std::uint64_t c : bits) chain_cbit(n, c);
  return n;
}

std::vector<WireRef> QuantumDAG::incoming_wires(std::uint32_t n) const {
  std::vector<WireRef> out;
  // Edges come in the graph's list order, newest first. `other` is the source here and the target
  // in outgoing_wires.
  for (const std::uint32_t e : graph_.edges(n, Graph::kIn)) out.push_back({e, *graph_.edge_weight(e), graph_.edge_source(e)});
  return out;
}

std::vector<WireRef> QuantumDAG::outgoing_wires(std::uint32_t n) const {
  std::vector<WireRef> out;
  for (const std::uint32_t e : graph_.edges(n, Graph::kOut)) out.push_back({e, *graph_.edge_weight(e), graph_.edge_target(e)});
  return out;
}

// Unlike add_op, no checks, splicing, registration or classical chaining are done.
std::uint32_t QuantumDAG::add_node(DagNode node) { return graph_.add_node(std::move(node)); }

std::uint32_t QuantumDAG::add_wire(std::uint32_t source, std::uint32_t target, Wire wire) {
  return graph_.add_edge(source, target, wire);
}

std::optional<DagNode> QuantumDAG::remove_node(std::uint32_t n) { return graph_.remove_node(n); }

std::vector<const DagNode*> collect_node_refs(const QuantumDAG& dag, std::span<const std::uint32_t> indices) {
  std::vector<const DagNode*> out;
  out.reserve(indices.size());
  // Stops at the first index that is out of range or vacant.
  for (const std::uint32_t n : indices) {
    const DagNode* node = dag.node(n);
    KQ_CHECK(node != nullptr, "Node index {} is out of range or vacant", n);
    out.push_back(node);
  }
  return out;
}

std::vector<std::string> collect_parameter_names(const QuantumDAG& dag) { return dag.parameter_names(); }

}  // namespace kq
