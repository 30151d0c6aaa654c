#pragma once
// Fused-block kernels: K one-qubit gates on K distinct qubits (K = 2..10), with optional
// block diagonals before and after, applied block by block. A block of 2^K amplitudes is
// gathered into a contiguous buffer, transformed there (pre diagonal, one pair sweep per
// local qubit, post diagonal) while it sits in cache, and scattered back, so a step costs
// about one pass over the state whatever K is.
//
// Four shapes, each instantiated for every width: the single-block kernel (one block,
// stack buffer), the tile kernel (T neighbouring blocks of consecutive qubits), the group
// kernel (G consecutive blocks, block-major) and the group runner that drives the group
// kernel over a whole state; besides them, the chunk runner transforms many whole blocks
// per pair-kernel call with the same results. Kernels of one step may run concurrently on
// different blocks, tiles or groups; each concurrent tile or group caller owns its scratch
// buffer. The statevector engine's Fused step (sv/fused_step.cc) runs only the chunk runner;
// the other members round alike, are reached only from their tests and are checked there
// against the same scalar emulation as the chunk runner, bit for bit.
//
// The rounding of results depends on the path (FusedPath): the width-named members
// (fused_block_kernel_k2 ...) take it from the process-wide decisions; the templates take
// it as an argument so that every path can be checked in one process.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"
#include "kq/ir/kernels/fused_context.h"

namespace kq {

/// Transforms a buffer of `length` amplitudes holding whole blocks: the pre diagonal
/// (position p takes entry p mod 2^K), then for local qubit i = 0 .. K-1 the matrix of
/// qubit i on pairs at stride stride_unit << i, then the post diagonal. No length
/// threshold applies: the AVX2 forms serve every length on the AVX2 paths. Stops the call
/// when the context holds fewer than 4K matrix entries or a table of the wrong size.
void fused_block_transform(std::complex<double>* buffer, std::uint64_t length, std::uint64_t stride_unit,
                           const FusedContext& c, FusedPath path);

/// Applies the step to block `b` (0 <= b < len >> K) of `amps`. Allocates nothing.
template <unsigned K>
void fused_block_kernel(const FusedContext& c, std::complex<double>* amps, std::uint64_t b, FusedPath path);

/// Applies the step to tile `t` (blocks t*T .. t*T + T-1) of `amps`, through `scratch`
/// (resized to T * 2^K; its capacity is kept for the next call).
template <unsigned K>
void fused_tile_kernel(const FusedTileContext& c, std::vector<std::complex<double>>& scratch, std::uint64_t t,
                       std::complex<double>* amps, FusedPath path);

/// Applies the step to group `g` (blocks g*G .. min(nblocks, g*G + G) - 1) of `amps`,
/// through `scratch` (resized to the group's length).
template <unsigned K>
void fused_group_kernel(const FusedGroupContext& c, std::vector<std::complex<double>>& scratch, std::uint64_t g,
                        std::complex<double>* amps, FusedPath path);

/// Applies the step to the whole state of `len` amplitudes in groups of `group_blocks`
/// blocks (0 is taken as 1), building its own tables; on the pool when `parallel` holds,
/// with identical results either way. `masks` holds the K block masks, ascending.
template <unsigned K>
void fused_group_runner(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> masks,
                        std::span<const std::complex<double>> matrices, std::span<const FoldedDiag> pre,
                        std::span<const FoldedDiag> post, bool parallel, std::uint64_t group_blocks, FusedPath path);

/// Applies the step to the whole state of `len` amplitudes (a power of two) a chunk at a
/// time (kernels/fused_chunks.h), many blocks at once. A chunk is every amplitude that
/// agrees on the bits at and above c that are not block qubits: 2^kh runs of 2^c
/// neighbouring amplitudes (kh = block qubits at or above c); c is the largest bit count
/// with c + kh <= chunk_bits (at least 1, at most log2 len). On the AVX2 paths the local
/// qubits go two or three per register group (kernels/fused_sweeps.h), the first group
/// reading the chunk where it lies with the pre diagonal, the last writing it back with the
/// post diagonal; the portable path gathers the chunk and sweeps it once per qubit. Every
/// amplitude sees the same products in the same forms as in the single-block kernel, so
/// results are identical bit for bit; on the pool when `parallel` holds.
void fused_chunk_runner(std::complex<double>* amps, std::uint64_t len, const FusedContext& c, bool parallel,
                        unsigned chunk_bits, FusedPath path);

#define KQ_FUSED_EXTERN(K)                                                                                          \
  extern template void fused_block_kernel<K>(const FusedContext&, std::complex<double>*, std::uint64_t, FusedPath); \
  extern template void fused_tile_kernel<K>(const FusedTileContext&, std::vector<std::complex<double>>&,            \
                                            std::uint64_t, std::complex<double>*, FusedPath);                       \
  extern template void fused_group_kernel<K>(const FusedGroupContext&, std::vector<std::complex<double>>&,          \
                                             std::uint64_t, std::complex<double>*, FusedPath);                      \
  extern template void fused_group_runner<K>(std::complex<double>*, std::uint64_t, std::span<const std::uint64_t>,  \
                                             std::span<const std::complex<double>>, std::span<const FoldedDiag>,    \
                                             std::span<const FoldedDiag>, bool, std::uint64_t, FusedPath);

// The members of one width, on the process-wide path.
#define KQ_FUSED_MEMBERS(K)                                                                                       \
  KQ_FUSED_EXTERN(K)                                                                                              \
  /** Single-block kernel of width K on the process-wide path. */                                                 \
  inline void fused_block_kernel_k##K(const FusedContext& c, std::complex<double>* amps, std::uint64_t b) {        \
    fused_block_kernel<K>(c, amps, b, current_fused_path());                                                      \
  }                                                                                                               \
  /** Tile kernel of width K on the process-wide path. */                                                         \
  inline void fused_tile_kernel_k##K(const FusedTileContext& c, std::vector<std::complex<double>>& scratch,        \
                                     std::uint64_t t, std::complex<double>* amps) {                               \
    fused_tile_kernel<K>(c, scratch, t, amps, current_fused_path());                                              \
  }                                                                                                               \
  /** Group kernel of width K on the process-wide path. */                                                        \
  inline void fused_group_kernel_k##K(const FusedGroupContext& c, std::vector<std::complex<double>>& scratch,      \
                                      std::uint64_t g, std::complex<double>* amps) {                              \
    fused_group_kernel<K>(c, scratch, g, amps, current_fused_path());                                             \
  }                                                                                                               \
  /** Group runner of width K on the process-wide path. */                                                        \
  inline void fused_group_runner_k##K(std::complex<double>* amps, std::uint64_t len,                              \
                                      std::span<const std::uint64_t> masks,                                       \
                                      std::span<const std::complex<double>> matrices,                             \
                                      std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post,          \
                                      bool parallel, std::uint64_t group_blocks) {                                \
    fused_group_runner<K>(amps, len, masks, matrices, pre, post, parallel, group_blocks, current_fused_path());    \
  }

KQ_FUSED_MEMBERS(2)
KQ_FUSED_MEMBERS(3)
KQ_FUSED_MEMBERS(4)
KQ_FUSED_MEMBERS(5)
KQ_FUSED_MEMBERS(6)
KQ_FUSED_MEMBERS(7)
KQ_FUSED_MEMBERS(8)
KQ_FUSED_MEMBERS(9)
KQ_FUSED_MEMBERS(10)

#undef KQ_FUSED_MEMBERS
#undef KQ_FUSED_EXTERN

}  // namespace kq
