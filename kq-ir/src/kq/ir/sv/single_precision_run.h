#pragma once
// The single-precision run: the execution plan of the double-precision engine on 2^n
// single-precision amplitudes (half the memory and memory traffic), narrowing each step's
// coefficients when the step runs. Same plan, chunking, parallel rule and kernels as the
// double run (in the other amplitude type); its own per-thread scratch buffer and Fused
// procedure, and no plan dump.
#include <cstdint>
#include <expected>

#include "kq/ir/sv/state_vector.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// Largest qubit count of a single-precision state: 2^60 amplitudes of 8 bytes would not
/// fit a signed 64-bit byte count.
inline constexpr std::uint64_t kMaxSingleQubits = 59;

/// The final state of `circuit` from |0...0> in single precision: exactly 2^n amplitudes
/// (the storage may be larger when it came from a cached scratch list). Refuses circuits
/// that need per-shot runs and states that do not fit the machine's memory; builds the plan
/// first, then n >= 60 stops the call ("capacity overflow").
std::expected<StateVector32, Error> simulate_f32(const QuantumDAG& circuit);

/// The entry for the Python layer; forwards to `simulate_f32`.
std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit);

/// Executes the steps of `plan` on `state` (2^n amplitudes), first to last, serially or
/// split over the pool. Perm steps exchange `state` with the thread's single-precision scratch list,
/// which is settled before returning; `state` keeps its length.
void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel);

/// True when KQ_F32 is exactly "1" (set, valid UTF-8, the one character 1): the Python
/// `simulate` then runs in single precision. Decided on the first call (possibly on a pool
/// thread) and never changed afterwards.
bool f32_requested();

}  // namespace kq::sv
