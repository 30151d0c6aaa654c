#pragma once
// Test-only: the bit reference of the single-precision chunked Fused step, the procedure it replaced.
// Without folded diagonals a step is K whole-state pair passes through the dispatcher; with
// them, one block of 2^K amplitudes at a time is gathered into a stack buffer, multiplied by
// the pre block diagonal, swept by one pair kernel per local qubit, multiplied by the post
// block diagonal and scattered back. The matrices stay in double precision and are narrowed
// for every block.
#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/sv/state_vector.h"
#include "kq/ir/sv/fused_block32.h"
#include "kq/ir/kernels/pair_dispatch.h"
#include "kq/ir/kernels/folded_diag.h"
#include "kq/ir/kernels/fused_context.h"
#include "kq/ir/plan/plan_step.h"

namespace kq::sv::reference {

/// A 2x2 single-precision matrix, row-major m00, m01, m10, m11.
using Matrix2 = std::array<c32, 4>;

/// Narrows the 2x2 matrices of gates [first, end) of a Fused step's flat list (entries 4g ..
/// 4g + 3 of gate g). An entry beyond the list stops the call.
inline std::vector<Matrix2> narrow_matrices(std::span<const std::complex<double>> flat, std::size_t first,
                                            std::size_t end) {
  std::vector<Matrix2> out;
  if (end <= first) return out;
  out.reserve(end - first);
  for (std::size_t g = first; g < end; ++g) {
    KQ_CHECK(g < flat.size() / 4, "matrix {} beyond a list of {} entries", g, flat.size());
    out.push_back({narrow(flat[4 * g]), narrow(flat[4 * g + 1]), narrow(flat[4 * g + 2]), narrow(flat[4 * g + 3])});
  }
  return out;
}

/// Runs every gate of a Fused step, in list order, on one chunk: matrix i at stride
/// 2^qubits[i] through `apply_pair_dispatch`. The chunk holds whole blocks of 2^(h+1)
/// amplitudes, h the highest qubit, so every pair lies inside it. Lists of different
/// lengths stop the call.
inline void apply_gates_chunk(c32* chunk, std::size_t length, std::span<const std::uint64_t> qubits,
                              std::span<const Matrix2> matrices) {
  KQ_CHECK(qubits.size() == matrices.size(), "{} qubits with {} matrices", qubits.size(), matrices.size());
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    KQ_CHECK(qubits[i] < 64, "gate on bit {}", qubits[i]);
    apply_pair_dispatch(chunk, length, std::size_t{1} << qubits[i], matrices[i].data());
  }
}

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

/// Builds the context of a Fused step on ascending `qubits` (2 <= K <= 10), borrowing
/// `matrices`, which must outlive it.
inline FusedContext32 make_fused_context32(std::span<const std::uint64_t> qubits,
                                           std::span<const std::complex<double>> matrices,
                                           std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post) {
  const std::size_t k = qubits.size();
  KQ_CHECK(k >= 2 && k <= 10, "fused block of width {}", k);
  FusedContext32 c;
  for (std::size_t i = 0; i < k; ++i) {
    KQ_CHECK(qubits[i] < 64 && (i == 0 || qubits[i] > qubits[i - 1]),
             "fused block qubits must be ascending and below 64 (qubit {} is {})", i, qubits[i]);
    c.masks.push_back(std::uint64_t{1} << qubits[i]);
  }
  c.k = static_cast<unsigned>(k);
  c.block_size = std::uint64_t{1} << k;
  c.offsets = collect_block_offsets(c.masks, c.k, 0, c.block_size);
  c.pre = build_block_diagonal32(c.block_size, pre);
  c.matrices = matrices;
  c.post = build_block_diagonal32(c.block_size, post);
  return c;
}

/// Applies the step to block `b` of `amps`. The pre and post multiplies take each
/// position's own entry in the plain form; the matrices go through apply_pair_dispatch.
/// A matrix entry beyond the list or a table shorter than the block stops the call.
inline void apply_fused_block_at(const FusedContext32& c, c32* amps, std::uint64_t b) {
  constexpr std::uint64_t kBufferLength = 1024;
  const std::uint64_t n = c.block_size;
  KQ_CHECK(n <= kBufferLength && c.offsets.size() >= n, "fused block of {} amplitudes with {} offsets", n,
           c.offsets.size());
  const auto multiply_by = [&](c32* buffer, const std::vector<c32>& table) {
    KQ_CHECK(table.size() >= n, "block diagonal of {} entries for a block of {}", table.size(), n);
    for (std::uint64_t l = 0; l < n; ++l) buffer[l] = simd::mul_plain(buffer[l], table[l]);
  };
  const std::uint64_t base = block_expansion(c.masks, b);
  // Raw storage: a c32 array would zero all 1024 entries for every block.
  alignas(64) std::byte storage[kBufferLength * sizeof(c32)];
  c32* buffer = std::launder(reinterpret_cast<c32*>(storage));
  // One 8-byte move per amplitude (an assignment moves the two floats separately).
  for (std::uint64_t l = 0; l < n; ++l) std::memcpy(buffer + l, amps + (base | c.offsets[l]), sizeof(c32));
  if (!c.pre.empty()) multiply_by(buffer, c.pre);
  for (unsigned i = 0; i < c.k; ++i) {
    KQ_CHECK(4 * std::size_t{i} + 3 < c.matrices.size(), "matrix of local qubit {} beyond a list of {} entries", i,
             c.matrices.size());
    const c32 m[4] = {narrow(c.matrices[4 * i]), narrow(c.matrices[4 * i + 1]), narrow(c.matrices[4 * i + 2]),
                      narrow(c.matrices[4 * i + 3])};
    apply_pair_dispatch(buffer, n, std::size_t{1} << i, m);
  }
  if (!c.post.empty()) multiply_by(buffer, c.post);
  for (std::uint64_t l = 0; l < n; ++l) std::memcpy(amps + (base | c.offsets[l]), buffer + l, sizeof(c32));
}

/// The whole Fused step `f` on `len` amplitudes: whole-state pair passes without folded
/// diagonals, one gathered block at a time with them.
inline void fused_step(const plan::FusedStep& f, c32* state, std::uint64_t len) {
  const auto qubits = f.qubits();
  if (f.pre.empty() && f.post.empty()) {
    apply_gates_chunk(state, len, qubits, narrow_matrices(f.matrices, 0, qubits.size()));
    return;
  }
  const FusedContext32 c = make_fused_context32(qubits, f.matrices, f.pre, f.post);
  for (std::uint64_t b = 0; b < (len >> c.k); ++b) apply_fused_block_at(c, state, b);
}

}  // namespace kq::sv::reference
