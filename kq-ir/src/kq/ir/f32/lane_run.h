#pragma once
// The single-precision lane: runs the execution plan of the double-precision engine on 2^n
// single-precision amplitudes (half the memory and memory traffic), narrowing each step's
// coefficients when the step runs. Same plan, chunking and parallel rule as the double
// run; its own kernels, its own per-thread scratch buffer, and no plan dump.
#include <cstdint>
#include <expected>

#include "kq/ir/f32/lane_state.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::f32lane {

/// Largest qubit count of a single-precision state: 2^60 amplitudes of 8 bytes would not
/// fit a signed 64-bit byte count.
inline constexpr std::uint64_t kMaxLaneQubits = 59;

/// The final state of `circuit` from |0...0> in single precision: exactly 2^n amplitudes
/// (the storage may be larger when it came from a cached scratch list). Refuses circuits
/// that need per-shot runs and states that do not fit the machine's memory; builds the plan
/// first, then n >= 60 stops the call ("capacity overflow").
std::expected<StateVector32, Error> simulate(const QuantumDAG& circuit);

/// The lane's entry for the Python layer; forwards to `simulate`.
std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit);

/// Executes the steps of `plan` on `state` (2^n amplitudes), first to last, serially or
/// split over the pool. Perm steps exchange `state` with the thread's lane scratch list,
/// which is settled before returning; `state` keeps its length.
void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel);

}  // namespace kq::f32lane
