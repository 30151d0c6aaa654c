#pragma once
// The block diagonals of the single-precision Fused steps: the folded two-qubit stages of
// one side of a block multiplied into one table of 2^K single-precision phases.
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

/// The product of the stages' narrowed phases over the 2^K local indices: exactly
/// `block_size` entries starting at 1 + 0i, stage by stage in list order, plain form. An
/// empty list gives an empty table; a stage position at or beyond K stops the call.
std::vector<c32> build_block_diagonal32(std::uint64_t block_size, std::span<const FoldedDiag> stages);

}  // namespace kq::sv
