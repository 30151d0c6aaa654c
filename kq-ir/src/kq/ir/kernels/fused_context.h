#pragma once
// Tables shared by every kernel call of one fused step: which global bits a block spans,
// where each local amplitude of a block sits, and the block diagonals folded into it.
//
// Geometry: block qubits q_0 < ... < q_(K-1); bit i of a local index j is qubit q_i. The
// block with index b (0 <= b < len >> K) has its base made from b by inserting a 0 bit at
// every block-qubit position; its local amplitude j sits at base | offset[j].
// Example: qubits {1, 3} on 4 qubits give offsets [0, 2, 8, 10] and bases 0, 1, 4, 5.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"
#include "kq/ir/kernels/phase_table.h"

namespace kq {

/// Which pair-kernel family and table multiply a block transform uses. The three round
/// differently, so the choice is visible in the last bits of results.
enum class FusedPath : std::uint8_t {
  portable,  ///< plain-form loops and simd::apply_1q_scalar
  avx2,      ///< AVX2 table multiply and the version-1 pair kernels (form A)
  avx2_v2,   ///< AVX2 table multiply and the version-2 pair kernels (form B)
};

/// The path chosen by the process-wide decisions: portable unless simd_enabled(); then
/// version 2 when pair_v2_requested() (asked only once SIMD is on).
FusedPath current_fused_path();

/// Base index of block `b`: a 0 bit inserted at each mask's position, masks ascending.
/// Inline: it runs once per block in the gather loops.
inline std::uint64_t block_expansion(std::span<const std::uint64_t> masks, std::uint64_t b) {
  for (const std::uint64_t mask : masks) {
    const std::uint64_t hi = ~(mask - 1);  // the mask's bit and every bit above it
    b = (b & ~hi) | ((b & hi) << 1);
  }
  return b;
}

/// offset[j] for j in [start, end): the OR of masks[i] over the bits i set in j. Empty when
/// end <= start. `k` is the number of masks (the block width).
std::vector<std::uint64_t> collect_block_offsets(std::span<const std::uint64_t> masks, unsigned k,
                                                 std::uint64_t start, std::uint64_t end);

/// The product of the stages' diagonals over a block of `size` = 2^K local indices, as a
/// PhaseTable (entry d is the phase of local index d, then copies of entries 0 and 1).
/// Stages multiply in list order, plain form; an empty list gives an empty table.
/// Stage positions must be below K.
PhaseTable build_block_diagonal(std::uint64_t size, std::span<const FoldedDiag> stages);

/// Everything a block kernel reads, built once per step and shared read-only.
struct FusedContext {
  std::vector<std::uint64_t> masks;    ///< 2^(q_i), ascending
  unsigned k = 0;                      ///< block width K
  std::uint64_t block_size = 0;        ///< 2^K
  std::vector<std::uint64_t> offsets;  ///< offset table, 2^K entries
  PhaseTable pre;                      ///< block diagonal before the matrices, or empty
  std::vector<std::complex<double>> matrices;  ///< 4K entries: m00, m01, m10, m11 per local qubit
  PhaseTable post;                     ///< block diagonal after the matrices, or empty
};

/// A tile of T consecutive blocks of consecutive qubits f .. f+K-1. With f > 0 the blocks
/// have neighbouring bases and the tile is laid out offset-major (stride unit T); with
/// f = 0 the tile is one contiguous region, block-major (stride unit 1).
struct FusedTileContext {
  FusedContext block;
  std::uint64_t tile_blocks = 0;  ///< T
  unsigned low_bit = 0;           ///< f, the lowest block qubit
  std::uint64_t stride_unit = 0;  ///< T when f > 0, else 1
};

/// Groups of G consecutive blocks, laid out block-major; the last group may be shorter.
struct FusedGroupContext {
  FusedContext block;
  std::uint64_t group_blocks = 0;  ///< G, at least 1
  std::uint64_t nblocks = 0;       ///< len >> K
};

/// Builds the block tables of a step. `masks` are the K = masks.size() block masks
/// (2 <= K <= 10, single bits, strictly ascending); `matrices` holds 4K entries.
FusedContext make_fused_context(std::span<const std::uint64_t> masks, std::span<const std::complex<double>> matrices,
                                std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post);

/// Wraps a context for tiles of `tile_blocks` blocks. The masks must be consecutive bits;
/// when the lowest is above 0 the step carries no diagonals and T <= 2^f.
FusedTileContext make_fused_tile_context(FusedContext block, std::uint64_t tile_blocks);

/// Wraps a context for groups of `group_blocks` blocks (0 is taken as 1) over a state of
/// `len` amplitudes.
FusedGroupContext make_fused_group_context(FusedContext block, std::uint64_t group_blocks, std::uint64_t len);

}  // namespace kq
