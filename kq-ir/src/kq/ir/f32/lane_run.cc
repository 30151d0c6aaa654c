#include "kq/ir/f32/lane_run.h"

#include <span>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/fused_step32.h"
#include "kq/ir/f32/single_precision.h"
#include "kq/ir/sv/plan_executor.h"

namespace kq::f32lane {

void SinglePrecision::fused(const plan::FusedStep& f, c32* amps, std::uint64_t len, bool parallel) {
  apply_fused_step32(f, amps, len, parallel);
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
