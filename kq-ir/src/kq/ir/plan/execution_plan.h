#pragma once
// The execution plan of a statevector run: a gate table and the ordered list of steps, each
// one pass over the 2^n amplitudes. Built from a circuit at the start of every run and
// dropped at its end; the plan borrows the circuit's nodes, so the circuit must outlive it.
#include <cstdint>
#include <utility>
#include <vector>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/plan/plan_step.h"

namespace kq {
class QuantumDAG;
struct DagNode;
}  // namespace kq

namespace kq::plan {

/// One gate-table entry: the node whose qubits (and, for the special cases of gate steps,
/// kind) it stands for, and its matrix (first listed qubit = most significant local bit).
/// For a product of consecutive one-qubit gates, `node` is the first gate's node.
struct PlanGate {
  const DagNode* node = nullptr;
  Matrix matrix;
};

/// A node of the circuit with the matrix of its current operation.
using NodeMatrix = std::pair<const DagNode*, Matrix>;

/// Gate table and step list of one run.
struct ExecutionPlan {
  std::vector<PlanGate> gates;
  std::vector<PlanStep> steps;

  /// Builds the plan of `circuit` on its n qubits: one gate-table entry per operation in
  /// topological order (consecutive one-qubit gates on a qubit multiplied into one entry,
  /// products within 1e-10 of the identity dropped), then the steps of `plan_steps`.
  /// Reads KQ_FUSE_K and KQ_PERM on every call.
  static ExecutionPlan build(const QuantumDAG& circuit);
};

/// The (node, matrix) list of the operations named by `order`, skipping Input, Output,
/// Barrier, Measure and MeasureAll. A vacant index stops the call.
std::vector<NodeMatrix> collect_node_matrices(const std::vector<std::uint32_t>& order,
                                              const QuantumDAG& circuit);

/// Turns a gate table into steps: classification (diagonal detection and the CNOT-diagonal-
/// CNOT peephole), one-qubit fusion into Fused blocks, CNOT runs into Perm steps, Diag2 steps
/// folded into neighbouring blocks (diag_folding.h), diagonal runs merged into Phase steps
/// (phase_merging.h). Reads KQ_FUSE_K, KQ_PERM, KQ_FOLD and KQ_MERGE_MIN_RUN.
std::vector<PlanStep> plan_steps(const std::vector<PlanGate>& gates, std::uint64_t n);

/// The Fused block width of the planner: KQ_FUSE_K (trimmed; 0 and 1 turn fusion off,
/// values above 10 give 10) or, when unset or malformed, 0 below 20 qubits, 8 for 20 to 22
/// and 6 from 23. A result below 2 means no fusion.
std::uint64_t fuse_width_setting(std::uint64_t n);

/// True unless KQ_PERM is exactly "0".
bool perm_pass_enabled();

}  // namespace kq::plan
