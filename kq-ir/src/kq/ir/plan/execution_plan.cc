/*
 * Builds the statevector plan of a circuit. It reads each non-skipped node's matrix in topological
 * order and keeps, per qubit, a pending product of consecutive one-qubit gates. Every pending
 * product is flushed into the gate table before any multi-qubit gate and at the end, and products
 * within tolerance of the identity are dropped. The finished table goes to plan_steps. It also
 * lists the qubits a step touches and names step kinds.
 */
#include "kq/ir/plan/execution_plan.h"

#include <cmath>
#include <optional>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::plan {
namespace {

using cd = std::complex<double>;

// The bound applies to the sum of four entry distances from the identity, not to each entry.
constexpr double kIdentityTolerance = 1e-10;

bool skipped_kind(OpKind kind) {
  return kind == OpKind::Input || kind == OpKind::Output || kind == OpKind::Barrier ||
         kind == OpKind::Measure || kind == OpKind::MeasureAll;
}

double modulus(cd z) { return std::hypot(z.real(), z.imag()); }

// The pending product of consecutive one-qubit gates on one qubit.
struct Pending {
  const DagNode* node;  // first gate of the product
  Matrix product;
};

// M x P with the new gate on the left, written out for 2x2 matrices.
Matrix left_multiply(const Matrix& m, const Matrix& p) {
  KQ_CHECK(m.rows() == 2 && m.cols() == 2 && p.rows() == 2 && p.cols() == 2,
           "one-qubit product of {}x{} and {}x{} matrices", m.rows(), m.cols(), p.rows(), p.cols());
  Matrix r(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) r(i, j) = simd::mul_plain(m(i, 0), p(0, j)) + simd::mul_plain(m(i, 1), p(1, j));
  }
  return r;
}

// The slot is emptied before anything else, so it is empty on return whether or not an entry was
// added.
void flush(std::optional<Pending>& slot, std::vector<PlanGate>& table) {
  if (!slot) return;
  Pending p = std::move(*slot);
  slot.reset();
  const Matrix& m = p.product;
  // Only near-identity products are dropped, not global phases: -I has distance 4 and stays in the
  // table.
  const double distance = modulus(m(0, 0) - cd(1.0, 0.0)) + modulus(m(0, 1)) + modulus(m(1, 0)) +
                          modulus(m(1, 1) - cd(1.0, 0.0));
  if (distance < kIdentityTolerance) return;
  table.push_back({p.node, std::move(p.product)});
}

}  // namespace

std::vector<NodeMatrix> collect_node_matrices(const std::vector<std::uint32_t>& order, const QuantumDAG& circuit) {
  std::vector<NodeMatrix> out;
  out.reserve(order.size());
  for (std::uint32_t index : order) {
    const DagNode* node = circuit.node(index);
    KQ_CHECK(node != nullptr, "node index {} names no live node", index);
    if (skipped_kind(node->op.kind())) continue;
    out.emplace_back(node, node->op.matrix());
  }
  return out;
}

ExecutionPlan ExecutionPlan::build(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  std::vector<NodeMatrix> ops = collect_node_matrices(circuit.topological_order(), circuit);
  ExecutionPlan plan;
  plan.gates.reserve(ops.size());
  // One pending slot per qubit; a slot holds the first gate's node so the entry stands for that
  // node's qubit.
  std::vector<std::optional<Pending>> slots(n);
  auto flush_all = [&] {
    for (auto& slot : slots) flush(slot, plan.gates);
  };
  for (auto& [node, m] : ops) {
    if (node->qubits.size() == 1) {
      const std::uint64_t q = node->qubits[0];
      KQ_CHECK(q < n, "one-qubit gate on qubit {} of a {}-qubit circuit", q, n);
      if (!slots[q]) {
        // Only the first gate's matrix is checked here; each later one is checked by
        // left_multiply.
        KQ_CHECK(m.rows() == 2 && m.cols() == 2, "one-qubit gate with a {}x{} matrix", m.rows(), m.cols());
        slots[q] = Pending{node, std::move(m)};
      } else {
        slots[q]->product = left_multiply(m, slots[q]->product);
      }
      continue;
    }
    // Flushing every qubit, not just the gate's own, puts each pending product ahead of this gate
    // in the table, so table order stays a valid order of application.
    flush_all();
    plan.gates.push_back({node, std::move(m)});
  }
  // Products still pending after the last gate are flushed here.
  flush_all();
  plan.steps = plan_steps(plan.gates, n);
  return plan;
}

std::vector<std::uint64_t> PlanStep::qubits(const std::vector<PlanGate>& gates, std::uint64_t n) const {
  (void)n;
  switch (kind()) {
    case StepKind::Gate: {
      const std::size_t g = std::get<GateStep>(payload).gate;
      KQ_CHECK(g < gates.size(), "gate index {} out of range ({} gates)", g, gates.size());
      return gates[g].node->qubits;
    }
    case StepKind::Diag1:
      return {std::get<Diag1Step>(payload).qubit};
    case StepKind::Diag2: {
      const auto& q = std::get<Diag2Step>(payload).qubits;
      return {q[0], q[1]};
    }
    case StepKind::Phase: {
      // A Phase step covers every qubit from 0 to n_qubits - 1.
      std::vector<std::uint64_t> all(std::get<PhaseStep>(payload).n_qubits);
      for (std::uint64_t q = 0; q < all.size(); ++q) all[q] = q;
      return all;
    }
    case StepKind::Fused: {
      auto q = std::get<FusedStep>(payload).qubits();
      return {q.begin(), q.end()};
    }
    case StepKind::Perm:
      return std::get<PermStep>(payload).touched;
  }
  return {};
}

const char* step_kind_word(StepKind kind) {
  switch (kind) {
    case StepKind::Gate:
      return "gate";
    case StepKind::Diag1:
      return "diag1";
    case StepKind::Diag2:
      return "diag2";
    case StepKind::Phase:
      return "phase";
    case StepKind::Fused:
      return "fused";
    case StepKind::Perm:
      return "perm";
  }
  return "?";
}

}  // namespace kq::plan
