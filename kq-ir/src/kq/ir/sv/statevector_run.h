#pragma once
// The double-precision statevector run: allocate 2^n amplitudes at |0...0>, plan the
// circuit, execute the plan step by step (serially, or on the pool for n >= 16 with at
// least two workers), return the amplitudes.
#include <complex>
#include <cstdint>
#include <expected>
#include <string_view>

#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/state_vector.h"
#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// Largest qubit count of a dense double-precision state: 2^59 amplitudes of 16 bytes
/// exceed the largest allocation.
inline constexpr std::uint64_t kMaxStatevectorQubits = 58;

/// The final state of `circuit` started from |0...0>: exactly 2^n amplitudes, qubit q =
/// bit q of the index. Refuses circuits that need per-shot runs (see run_check.h) and
/// states that do not fit the machine's memory; n > 58 stops the call ("capacity
/// overflow"). Prints the plan on standard error when KQ_PLAN_DUMP is set.
std::expected<StateVector, Error> simulate_statevector(const QuantumDAG& circuit);

/// Executes the steps of `plan` on `state` (2^n amplitudes), first to last, serially or
/// split over the pool. Perm steps exchange `state` with the thread's scratch list, which
/// is settled before returning; `state` keeps its length.
void execute_plan(const plan::ExecutionPlan& plan, StateVector& state, std::uint64_t n, bool parallel);

/// `simulate_statevector` on a named device: "cpu" simulates; "gpu" (not built in) and any
/// other name are refused (Runtime) without simulating. Names compare byte for byte.
std::expected<StateVector, Error> simulate_on_device(const QuantumDAG& circuit, std::string_view device);

}  // namespace kq::sv
