/*
 * Lowers a circuit into the density-matrix action list. `density_actions` first checks every node
 * in topological order, so any refusal comes before output is built. It then finds each qubit's
 * last gate or Reset and uses it to decide, per measurement, between Dephase (a later operation
 * sees the collapse) and Identity. Gates carry their matrix as a row-major 2x2 or 4x4 block, and
 * `action_superop_1q` turns one-qubit actions into the superoperators the noiseless kernels take.
 */
#include "kq/ir/dm/dm_actions.h"

#include <fmt/format.h>

#include "kq/ir/circuit/message_text.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/state/run_check.h"

namespace kq::dm {
namespace {

constexpr std::uint64_t kNever = UINT64_MAX;

bool is_measure(OpKind k) { return k == OpKind::Measure || k == OpKind::MeasureAll; }

// Position of the last gate or Reset on each qubit (kNever: none): a measurement before it
// is followed by something that sees the collapse.
std::vector<std::uint64_t> last_gate_or_reset(std::span<const DagNode* const> ops, std::uint64_t n) {
  std::vector<std::uint64_t> last(n, kNever);
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    const OpKind k = ops[i]->op.kind();
    // Measurements and barriers are not later observers, so a measurement followed only by other
    // measurements stays Identity.
    if (is_measure(k) || k == OpKind::Barrier) continue;
    for (std::uint64_t q : ops[i]->qubits) {
      if (q < n) last[q] = i;
    }
  }
  return last;
}

std::expected<void, Error> check_node(const DagNode& node) {
  // Conditions are refused before the kind check, so a conditioned Custom gate reports its
  // condition.
  if (node.condition) {
    return failf(ErrorKind::Value,
                 "{} on qubits {} is conditioned on classical bit {}; the density-matrix run applies no classical "
                 "conditions, use simulate_dynamic for classical feed-forward",
                 capped_text(node.op.name()), capped_list(node.qubits), node.condition->cbit);
  }
  if (auto ok = check_op_kind(node); !ok) return ok;
  const OpKind k = node.op.kind();
  // Barrier and MeasureAll pass whatever their qubit list, since MeasureAll expands to every qubit
  // and Barrier is skipped.
  if (k == OpKind::Barrier || k == OpKind::MeasureAll) return {};
  if (node.qubits.size() == 1 || node.qubits.size() == 2) return {};
  return failf(ErrorKind::Value,
               "{} on qubits {} acts on {} qubits; the density-matrix run applies operations on one or two qubits",
               capped_text(node.op.name()), capped_list(node.qubits), node.qubits.size());
}

template <std::size_t D>
std::array<cplx, D * D> row_major_block(const Matrix& m) {
  std::array<cplx, D * D> out{};
  for (std::size_t r = 0; r < D; ++r)
    for (std::size_t c = 0; c < D; ++c) {
      out[D * r + c] = m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
    }
  return out;
}

}  // namespace

std::expected<std::vector<DmAction>, Error> density_actions(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  const std::vector<const DagNode*> ops = circuit.topological_ops();
  for (const DagNode* node : ops) {
    if (auto ok = check_node(*node); !ok) return std::unexpected(std::move(ok.error()));
  }
  const std::vector<std::uint64_t> last = last_gate_or_reset(ops, n);
  auto measured = [&](std::uint64_t q, std::uint64_t at) {
    DmAction a;
    // Example: H, Measure, H on qubit 0 gives last[0] = 2 > 1, so the measurement is Dephase; H
    // then Measure gives last[0] = 0 < 1, so it is Identity.
    a.kind = last[q] != kNever && last[q] > at ? DmActionKind::Dephase : DmActionKind::Identity;
    a.qubits[0] = q;
    return a;
  };
  std::vector<DmAction> out;
  out.reserve(ops.size());
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    const DagNode& node = *ops[i];
    switch (node.op.kind()) {
      case OpKind::Barrier:
      case OpKind::Input:
      case OpKind::Output:
        break;
      case OpKind::MeasureAll:
        // MeasureAll at position i becomes n single measurements, each decided by its own qubit's
        // last gate or Reset.
        for (std::uint64_t q = 0; q < n; ++q) out.push_back(measured(q, i));
        break;
      case OpKind::Measure:
        out.push_back(measured(node.qubits[0], i));
        break;
      case OpKind::Reset: {
        DmAction a;
        a.kind = DmActionKind::Reset;
        a.qubits[0] = node.qubits[0];
        out.push_back(a);
        break;
      }
      default: {
        DmAction a;
        // Only gates on one or two qubits reach here, since check_node refused the rest.
        const Matrix m = node.op.matrix();
        a.n_qubits = static_cast<unsigned>(node.qubits.size());
        a.qubits[0] = node.qubits[0];
        if (a.n_qubits == 2) {
          a.qubits[1] = node.qubits[1];
          a.u2 = row_major_block<4>(m);
        } else {
          a.u1 = row_major_block<2>(m);
        }
        out.push_back(a);
        break;
      }
    }
  }
  return out;
}

Superop1q action_superop_1q(const DmAction& action) {
  switch (action.kind) {
    case DmActionKind::Gate:
      return superop_of_1q(action.u1);
    case DmActionKind::Reset: {
      // Kraus operators |0><0| and |0><1| in row-major order: both map to |0>, so all population
      // collects in |0><0|.
      const Mat2 kraus[2] = {Mat2{1, 0, 0, 0}, Mat2{0, 1, 0, 0}};
      return superop_from_kraus_1q(kraus);
    }
    case DmActionKind::Dephase: {
      const Mat2 kraus[2] = {Mat2{1, 0, 0, 0}, Mat2{0, 0, 0, 1}};
      return superop_from_kraus_1q(kraus);
    }
    case DmActionKind::Identity:
      break;
  }
  // Identity falls out of the switch to the superoperator of the identity unitary.
  return superop_of_1q(Mat2{1, 0, 0, 1});
}

}  // namespace kq::dm
