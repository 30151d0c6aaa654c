#pragma once
// Perm steps of the lane, out of place: output[y] = input[L^-1(y)]. The gather through the
// step's byte tables or the scatter through its columns, chosen by perm_sweep_config exactly
// as in the double-precision engine (KQ_PERM_SWEEP, KQ_PERM_PF).
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/sv/plan_step.h"

namespace kq::f32lane {

/// Piece x of the gather, [x * piece, min(len, (x + 1) * piece)): output[y] =
/// input[L^-1(y)] for y ascending, prefetching the source `pf` amplitudes ahead while
/// y + pf is inside the piece. L^-1 uses table 0 for a table count of 1, tables 0 and 1 for
/// 2, tables 0 to 2 otherwise; an index beyond the tables stops the call.
void permute_gather(std::uint64_t piece, std::uint64_t len, const c32* input, c32* output,
                    const sv::PermStep& step, std::uint64_t pf, std::uint64_t x);

/// Executes the step from `input` (len amplitudes) into the distinct list `output` (at
/// least len amplitudes), serially or, when `parallel`, on the pool.
void apply_perm_step(const sv::PermStep& step, const c32* input, c32* output, std::uint64_t len, bool parallel);

}  // namespace kq::f32lane
