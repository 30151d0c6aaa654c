#pragma once
// Phase merging, the last planner pass: diagonal steps (Diag1, Diag2) are held back and
// moved past later steps on other qubits; when a step touches a held qubit, or at the end,
// the held run is flushed. A run of at least `min_run` steps whose factors all have unit
// modulus becomes one Phase step, a quadratic phase polynomial applied in one sweep; any
// other run is emitted unchanged.
#include <cstdint>
#include <vector>

#include "kq/ir/plan/execution_plan.h"

namespace kq::plan {

/// The pass over a whole step list on n qubits (gate table for the qubits of Gate steps).
/// Reads KQ_MERGE_MIN_RUN. Diagonal steps keep their order among themselves; a step that
/// shares no qubit with the held run comes out ahead of it.
std::vector<PlanStep> merge_phase_runs(std::vector<PlanStep> steps, const std::vector<PlanGate>& gates,
                                       std::uint64_t n);

/// Empties `pending` into `out` (one Phase step, or the steps unchanged when fewer than
/// `min_run` or some factor's modulus is not within 1e-9 of 1) and clears the n `marks`.
void flush_diagonal_run(std::uint64_t min_run, std::uint64_t n, std::vector<PlanStep>& out,
                        std::vector<PlanStep>& pending, std::vector<std::uint8_t>& marks);

/// The shortest run that is merged: KQ_MERGE_MIN_RUN (trimmed; values below 3 give 2) or,
/// when unset or malformed, `default_merge_min_run(n, pool workers)`.
std::uint64_t merge_min_run_setting(std::uint64_t n);

/// 32 below 20 qubits; from 20 qubits 32 for at most one worker, 28 for two or three, 15
/// from four (a Phase sweep pays off sooner when the pool shares it).
std::uint64_t default_merge_min_run(std::uint64_t n, int workers);

}  // namespace kq::plan
