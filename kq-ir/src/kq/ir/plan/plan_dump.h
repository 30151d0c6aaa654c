#pragma once
// The plan summary printed on standard error when KQ_PLAN_DUMP is set: a count line, a fold
// line when fused blocks carry folded diagonals, and a one-token-per-step trace for plans of
// at most 200 steps.
#include <cstdint>
#include <string>

#include "kq/ir/plan/execution_plan.h"

namespace kq::plan {

/// The dump lines of `plan` for a circuit of n qubits, each ending in a newline:
///   [kq-plan] n=3 total=2 gate=1 diag1=0 diag2=0 phase=0 fused=1 [2] perm=0 []
///   [kq-trace] F2 G(CNOT,[0, 1])
/// (the trace keeps its trailing blank and is cut to 4000 characters).
std::string plan_dump_text(const ExecutionPlan& plan, std::uint64_t n);

/// True when KQ_PLAN_DUMP is present with any value.
bool plan_dump_requested();

}  // namespace kq::plan
