#include "kq/ir/f32/lane_run.h"

#include <algorithm>
#include <span>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/fused_block32.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/f32/single_precision.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/sv/plan_executor.h"

namespace kq::f32lane {
namespace {

/// Per-run values fixed before the first step.
struct RunShape {
  std::uint64_t len = 0;
  bool parallel = false;
  std::uint64_t chunk = 0;
  std::uint64_t chunk_count = 0;
};

RunShape run_shape(std::uint64_t len, bool parallel) {
  RunShape r;
  r.len = len;
  r.parallel = parallel;
  r.chunk = chunk_length(r.len);
  r.chunk_count = (r.len + r.chunk - 1) / r.chunk;
  return r;
}

void run_fused(const plan::FusedStep& f, c32* state, const RunShape& r) {
  const auto qubits = f.qubits();
  KQ_CHECK(qubits.size() >= 2 && qubits.size() <= 10, "fused step of width {}", qubits.size());
  if (f.pre.empty() && f.post.empty()) {
    // No block diagonal: K in-place pair passes over the state, no gathering.
    const auto matrices = narrow_matrices(f.matrices, 0, qubits.size());
    KQ_CHECK(qubits.back() < 63, "fused step on qubit {}", qubits.back());
    if (!r.parallel) {
      apply_gates_chunk(state, r.len, qubits, matrices);
      return;
    }
    // Pieces of whole blocks of 2^(h+1), so every pair of every gate lies in one piece.
    const std::uint64_t block = std::uint64_t{2} << qubits.back();
    const std::uint64_t piece = std::max(r.len / 16, block);
    for_each_span(r.len, piece, true, [&](std::uint64_t start, std::uint64_t length) {
      apply_gates_chunk(state + start, length, qubits, matrices);
    });
    return;
  }
  const FusedContext32 c = make_fused_context32(qubits, f.matrices, f.pre, f.post);
  // One gathered block at a time; blocks are disjoint, so any split gives the same result.
  for_each_piece(
      r.len >> c.k,
      [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t b = first; b < last; ++b) apply_fused_block_at(c, state, b);
      },
      r.parallel);
}

}  // namespace

void SinglePrecision::fused(const plan::FusedStep& f, c32* amps, std::uint64_t len, bool parallel) {
  run_fused(f, amps, run_shape(len, parallel));
}

void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel) {
  sv::execute_plan_with<SinglePrecision>(plan, state, n, parallel);
}

void apply_op_statevector(c32* state, std::uint64_t len, const plan::PlanGate& entry, bool parallel,
                          std::uint64_t /*chunk*/, std::uint64_t /*chunk_count*/) {
  // The run's chunk is chunk_length(len); the gate step derives it from len.
  KQ_CHECK(entry.node != nullptr, "gate-table entry without a node");
  const DagNode& node = *entry.node;
  sv::apply_gate_with<SinglePrecision>(state, len, std::span<const std::uint64_t>(node.qubits.data(), node.qubits.size()),
                                       node.op.kind(), entry.matrix, parallel);
}

std::expected<StateVector32, Error> simulate(const QuantumDAG& circuit) {
  return sv::simulate_with<SinglePrecision>(circuit);
}

std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit) {
  return simulate(circuit);
}

}  // namespace kq::f32lane
