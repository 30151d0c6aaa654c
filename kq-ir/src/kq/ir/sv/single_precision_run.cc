/*
 * Binds the shared plan executor and simulation driver to the SinglePrecision policy. That
 * policy's Fused procedure hands each Fused step and its amplitude range to apply_fused_step32.
 * simulate_statevector_f32 only forwards to simulate_f32, and f32_requested reads KQ_F32 through
 * the settings table.
 */
#include "kq/ir/sv/single_precision_run.h"

#include <utility>

#include "kq/ir/base/setting_table.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/fused_step32.h"
#include "kq/ir/sv/plan_executor.h"
#include "kq/ir/sv/single_precision.h"

namespace kq::sv {

void SinglePrecision::fused(const plan::FusedStep& f, c32* amps, std::uint64_t len, bool parallel) {
  apply_fused_step32(f, amps, len, parallel);
}

void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel) {
  sv::execute_plan_with<SinglePrecision>(plan, state, n, parallel);
}

std::expected<StateVector32, Error> simulate_f32(const QuantumDAG& circuit) {
  return sv::simulate_with<SinglePrecision>(circuit);
}

std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit) {
  return simulate_f32(circuit);
}

bool f32_requested() { return settings::flag<"KQ_F32">(); }

}  // namespace kq::sv
