#pragma once
// A plan gate's family in the words of the benchmarks' cost model, read off the executors'
// own classification (classify_gate), so the model and the run never disagree.
#include <cstdint>
#include <string_view>

#include "kq/ir/plan/execution_plan.h"

namespace kq::sv {

/// "perm" when the executor only moves amplitudes (bit flip, CNOT, Toffoli, controlled
/// SWAP, or nothing), "diag" when it only scales them, "dense" when it mixes them; for
/// `gate` in a run of `n` qubits.
std::string_view gate_family(const plan::PlanGate& gate, std::uint64_t n);

}  // namespace kq::sv
