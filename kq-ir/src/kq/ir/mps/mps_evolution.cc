#include "kq/ir/mps/mps_evolution.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/circuit/message_text.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/mps/blas_lock.h"
#include "kq/ir/mps/two_site_update.h"
#include "kq/ir/state/run_check.h"

namespace kq::mps {
namespace {

// Kinds that never change a whole-state evolution (a Reset passes the run check only at
// the very start of its qubit, where the qubit is |0> already).
bool leaves_state(OpKind kind) {
  switch (kind) {
    case OpKind::Input:
    case OpKind::Output:
    case OpKind::Measure:
    case OpKind::MeasureAll:
    case OpKind::Barrier:
    case OpKind::Reset:
      return true;
    default:
      return false;
  }
}

bool spans_distant_qubits(const DagNode& node) {
  if (node.qubits.size() != 2) return node.qubits.size() > 2 && !leaves_state(node.op.kind());
  const std::uint64_t a = node.qubits[0], b = node.qubits[1];
  return a > b + 1 || b > a + 1;
}

struct Step {
  OpKind kind;
  std::uint64_t q0, q1, q2;  // q1, q2 unused by one-qubit steps
};

// CCX(a, b; c) as Clifford+T with six CNOTs, exact including the phase.
void ccx_steps(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::vector<Step>& out) {
  const Step steps[] = {{OpKind::H, c, 0, 0},     {OpKind::CNOT, b, c, 0}, {OpKind::Tdg, c, 0, 0},
                        {OpKind::CNOT, a, c, 0},  {OpKind::T, c, 0, 0},    {OpKind::CNOT, b, c, 0},
                        {OpKind::Tdg, c, 0, 0},   {OpKind::CNOT, a, c, 0}, {OpKind::T, b, 0, 0},
                        {OpKind::T, c, 0, 0},     {OpKind::H, c, 0, 0},    {OpKind::CNOT, a, b, 0},
                        {OpKind::T, a, 0, 0},     {OpKind::Tdg, b, 0, 0},  {OpKind::CNOT, a, b, 0}};
  out.insert(out.end(), std::begin(steps), std::end(steps));
}

// The one- and two-qubit gates a CCX or CSWAP node stands for.
std::vector<Step> three_qubit_steps(const DagNode& node) {
  std::vector<Step> out;
  const std::uint64_t a = node.qubits[0], b = node.qubits[1], c = node.qubits[2];
  if (node.op.kind() == OpKind::CCX) {
    ccx_steps(a, b, c, out);
  } else {  // CSWAP(a; b, c) = CNOT(c, b) CCX(a, b; c) CNOT(c, b)
    out.push_back({OpKind::CNOT, c, b, 0});
    ccx_steps(a, b, c, out);
    out.push_back({OpKind::CNOT, c, b, 0});
  }
  return out;
}

const Matrix& fixed_matrix(OpKind kind) {
  static const Matrix h = OpType(OpKind::H).matrix(), t = OpType(OpKind::T).matrix(),
                      tdg = OpType(OpKind::Tdg).matrix(), cnot = OpType(OpKind::CNOT).matrix();
  switch (kind) {
    case OpKind::H: return h;
    case OpKind::T: return t;
    case OpKind::Tdg: return tdg;
    default: return cnot;
  }
}

// Exact pairs run in parallel once a block has this many rows (2 D_L).
constexpr Eigen::Index kParallelRows = 32;

std::unexpected<Error> interrupted() { return fail(ErrorKind::Interrupted, "interrupted"); }

// One layer of a neighbour-only circuit. Its nodes act on disjoint qubits and commute; the
// hash-map order of the layer is replaced by a fixed one. One-qubit gates go first. A pair
// whose two-site block has rank at most the cap (min(2 D_L, 2 D_R) <= cap) cannot truncate:
// away from the centre it runs as a parallel job, its weight put on the side that faces the
// centre, which keeps every site around the centre an isometry. The other pairs follow by
// lower qubit in one sweep of the centre, upwards with the weight on the upper site of each
// pair when the centre starts in the lower half of their span, downwards with the weight on
// the lower site otherwise; each of them truncates at the centre. False when the host asked
// to stop (polled before each swept pair).
bool apply_layer(MPSState& state, const QuantumDAG& circuit, const std::vector<std::uint32_t>& layer,
                 std::vector<const DagNode*>& pairs, std::vector<const DagNode*>& exact, std::vector<double>& weights,
                 InterruptPoll& poll) {
  pairs.clear();
  exact.clear();
  auto& tensors = state.tensors();
  const std::uint64_t centre = state.centre();
  const auto low = [](const DagNode* n) { return std::min(n->qubits[0], n->qubits[1]); };
  for (const auto index : layer) {
    const DagNode* node = circuit.node(index);
    if (leaves_state(node->op.kind())) continue;
    if (node->qubits.size() == 1) {
      state.apply_one_qubit(node->qubits[0], node->op.matrix());
    } else if (node->qubits.size() == 2) {
      const std::uint64_t lo = low(node);
      const auto rank = std::min(tensors[lo].rows(), 2 * tensors[lo + 1].cols());
      const bool fits = static_cast<std::uint64_t>(rank) <= state.bond_dim();
      (fits && lo != centre && lo + 1 != centre ? exact : pairs).push_back(node);
    }
  }
  const auto by_low = [&](const DagNode* x, const DagNode* y) { return low(x) < low(y); };
  std::sort(exact.begin(), exact.end(), by_low);
  weights.assign(exact.size(), 0.0);
  // Jobs on small blocks cost less than waking the pool.
  Eigen::Index largest = 0;
  for (const DagNode* node : exact) largest = std::max(largest, tensors[low(node)].rows());
  pool::parallel_for(0, exact.size(), [&](std::uint64_t i) {
    const DagNode* node = exact[i];
    const std::uint64_t lo = low(node);
    weights[i] = two_site_update(tensors[lo], tensors[lo + 1], node->qubits[0], node->qubits[1], node->op.matrix(),
                                 state.bond_dim(), lo < centre ? Weight::Right : Weight::Left);
  }, largest >= kParallelRows);
  for (double w : weights) state.fold_weight(w);
  if (pairs.empty()) return true;
  std::sort(pairs.begin(), pairs.end(), by_low);
  const bool upwards = 2 * state.centre() <= low(pairs.front()) + low(pairs.back()) + 1;
  if (!upwards) std::reverse(pairs.begin(), pairs.end());
  for (const DagNode* node : pairs) {
    if (poll.stop()) return false;
    state.apply_two_site(node->qubits[0], node->qubits[1], node->op.matrix(), upwards ? Weight::Right : Weight::Left);
  }
  return true;
}

std::expected<void, Error> apply_layers(MPSState& state, const QuantumDAG& circuit) {
  InterruptPoll poll;
  std::vector<const DagNode*> pairs, exact;
  std::vector<double> weights;
  for (const auto& layer : circuit.layers()) {
    if (poll.stop() || !apply_layer(state, circuit, layer, pairs, exact, weights, poll)) return interrupted();
  }
  return {};
}

}  // namespace

std::expected<void, Error> check_mps_circuit(const QuantumDAG& circuit) {
  if (auto ok = check_whole_state_circuit(circuit); !ok) return ok;
  for (const DagNode* node : circuit.topological_ops()) {
    if (node->op.kind() == OpKind::Unitary && node->qubits.size() > 2) {
      return failf(ErrorKind::Value,
                   "{} on qubits {} acts on {} qubits; the MPS simulator applies operations on one or two qubits "
                   "(CCX and CSWAP are decomposed)",
                   node->op.name(), capped_list(node->qubits), node->qubits.size());
    }
  }
  return {};
}

std::expected<void, Error> apply_circuit_sequential(MPSState& state, const QuantumDAG& circuit) {
  if (auto ok = reserve_blas_buffer(); !ok) return ok;
  InterruptPoll poll;
  for (const DagNode* node : circuit.topological_ops()) {
    if (poll.stop()) return interrupted();
    if (leaves_state(node->op.kind())) continue;
    if (node->qubits.size() == 3 && (node->op.kind() == OpKind::CCX || node->op.kind() == OpKind::CSWAP)) {
      for (const Step& s : three_qubit_steps(*node)) {
        if (s.kind == OpKind::CNOT) {
          if (!state.apply_two_qubit(s.q0, s.q1, fixed_matrix(s.kind), &poll)) return interrupted();
        } else {
          state.apply_one_qubit(s.q0, fixed_matrix(s.kind));
        }
      }
      continue;
    }
    if (node->qubits.size() == 1) {
      state.apply_one_qubit(node->qubits[0], node->op.matrix());
    } else if (node->qubits.size() == 2) {
      if (!state.apply_two_qubit(node->qubits[0], node->qubits[1], node->op.matrix(), &poll)) return interrupted();
    }
  }
  return {};
}

std::expected<void, Error> apply_circuit(MPSState& state, const QuantumDAG& circuit) {
  // Before any work, on the calling thread: the workers' LAPACK calls then find the buffer.
  if (auto ok = reserve_blas_buffer(); !ok) return ok;
  for (const DagNode* node : circuit.topological_ops()) {
    if (spans_distant_qubits(*node)) return apply_circuit_sequential(state, circuit);
  }
  return apply_layers(state, circuit);
}

std::expected<MPSState, Error> evolve_mps(const QuantumDAG& circuit, std::uint64_t bond_dim) {
  if (auto ok = check_mps_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  MPSState state(circuit.n_qubits(), bond_dim);
  if (auto ok = apply_circuit(state, circuit); !ok) return std::unexpected(std::move(ok.error()));
  return state;
}

}  // namespace kq::mps
