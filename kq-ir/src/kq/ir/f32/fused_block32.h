#pragma once
// The lane's fused-block kernel: one block of 2^K amplitudes (K = 2..10) is gathered into a
// stack buffer, multiplied by the pre block diagonal, swept by one pair kernel per local
// qubit, multiplied by the post block diagonal and scattered back. The K matrices stay in
// double precision in the context and are narrowed for every block.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/kernels/folded_diag.h"

namespace kq::f32lane {

/// Everything the block kernel reads, built once per step and shared read-only by every
/// block. Geometry as for the double-precision fused kernels: local amplitude l of block b
/// sits at block_expansion(masks, b) | offsets[l].
struct FusedContext32 {
  std::vector<std::uint64_t> masks;    ///< 2^(q_i), ascending
  unsigned k = 0;                      ///< block width K
  std::uint64_t block_size = 0;        ///< 2^K
  std::vector<std::uint64_t> offsets;  ///< 2^K entries
  std::vector<c32> pre;                ///< 2^K phases, or empty
  std::span<const std::complex<double>> matrices;  ///< the step's 4K entries (borrowed)
  std::vector<c32> post;               ///< 2^K phases, or empty
};

/// The product of the stages' narrowed phases over the 2^K local indices: exactly
/// `block_size` entries starting at 1 + 0i, stage by stage in list order, plain form. An
/// empty list gives an empty table; a stage position at or beyond K stops the call.
std::vector<c32> build_block_diagonal32(std::uint64_t block_size, std::span<const FoldedDiag> stages);

/// Builds the context of a Fused step on ascending `qubits` (2 <= K <= 10), borrowing
/// `matrices`, which must outlive it.
FusedContext32 make_fused_context32(std::span<const std::uint64_t> qubits,
                                    std::span<const std::complex<double>> matrices,
                                    std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post);

/// Applies the step to block `b` of `amps`. The pre and post multiplies take each
/// position's own entry in the plain form; the matrices go through apply_pair_dispatch.
/// A matrix entry beyond the list or a table shorter than the block stops the call.
void apply_fused_block_at(const FusedContext32& c, c32* amps, std::uint64_t b);

}  // namespace kq::f32lane
