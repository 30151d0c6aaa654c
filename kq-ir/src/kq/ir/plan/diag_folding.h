#pragma once
// Diagonal folding, the fourth planner pass: each Diag2 step of a run of diagonal steps
// moves into a neighbouring Fused block that holds both its qubits, as a FoldedDiag stage
// (the `post` of a block before the run, or the `pre` of a block after it), so the block's
// gather/scatter pass applies it instead of a sweep of its own. Diag1 steps stay.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kq/ir/plan/plan_step.h"

namespace kq::plan {

/// Folds the Diag2 steps of every run of Diag1/Diag2 steps. For each Diag2 (a, b): the
/// trailing Fused blocks of the output are searched backwards and the first holding a or b
/// decides (both: fold into its `post`); failing that, the Fused blocks following the run
/// are searched forwards (both: fold into its `pre`; one only: the pair straddles). If any
/// pair straddles, the following blocks may be re-partitioned so that pairs share a block.
/// Unfolded run steps stay in order between the blocks. Returns the input unchanged when
/// KQ_FOLD is exactly "0".
std::vector<PlanStep> fold_diagonal_runs(std::vector<PlanStep> steps);

/// True unless KQ_FOLD is exactly "0" (read on every call).
bool fold_pass_enabled();

/// Re-partitions the qubits of `blocks` (consecutive Fused steps without stages) so that
/// the given qubit pairs share blocks where the block width allows: pairs joined into
/// components no wider than the widest block, components packed next-fit in ascending qubit
/// order, a lone qubit repaired by taking its predecessor's largest free-standing qubit.
/// The new blocks carry, per qubit, the product of all blocks' matrices on it (the later
/// block on the left), so together they act as `blocks` do. Returns nullopt when this is
/// not possible or helps no pair.
std::optional<std::vector<FusedStep>> repartition_blocks(
    const std::vector<FusedStep>& blocks, const std::vector<std::array<std::uint64_t, 2>>& pairs);

}  // namespace kq::plan
