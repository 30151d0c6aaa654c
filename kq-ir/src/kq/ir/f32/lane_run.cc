/*
 * Binds the lane to the shared plan executor: SinglePrecision supplies the fused-step kernel, and
 * both execute_plan and simulate forward to the generic drivers instantiated with it.
 */
#include "kq/ir/f32/lane_run.h"

#include <utility>

#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/fused_step32.h"
#include "kq/ir/f32/single_precision.h"
#include "kq/ir/sv/plan_executor.h"

namespace kq::f32lane {

// Each fused step runs the lane's own fused kernel on the whole state.
void SinglePrecision::fused(const plan::FusedStep& f, c32* amps, std::uint64_t len, bool parallel) {
  apply_fused_step32(f, amps, len, parallel);
}

void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel) {
  sv::execute_plan_with<SinglePrecision>(plan, state, n, parallel);
}

std::expected<StateVector32, Error> simulate(const QuantumDAG& circuit) {
  return sv::simulate_with<SinglePrecision>(circuit);
}

std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit) {
  return simulate(circuit);
}

}  // namespace kq::f32lane
