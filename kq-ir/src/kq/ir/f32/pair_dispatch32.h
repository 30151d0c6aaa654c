#pragma once
// Choice of the lane's one-qubit pair kernel, and the helpers of Fused steps without folded
// diagonals. Unlike the double-precision dispatch there is no length threshold: with SIMD
// on, every span goes to an AVX2 kernel.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::f32lane {

/// A 2x2 single-precision matrix, row-major m00, m01, m10, m11.
using Matrix2 = std::array<c32, 4>;

/// Applies `m` to every pair (i, i + stride) of the span: the portable kernel when SIMD is
/// off; otherwise the AVX2 kernel of the version KQ_PAIR_V2_F32 selects (read only then),
/// the stride-1 form at stride 1. `stride` is a power of two and `length` a multiple of
/// 2 * stride.
void apply_pair_dispatch(c32* amps, std::size_t length, std::size_t stride, const c32* m);

/// Narrows the 2x2 matrices of gates [first, end) of a Fused step's flat list (entries 4g ..
/// 4g + 3 of gate g). An entry beyond the list stops the call.
std::vector<Matrix2> narrow_matrices(std::span<const std::complex<double>> flat, std::size_t first,
                                     std::size_t end);

/// Runs every gate of a Fused step, in list order, on one chunk: matrix i at stride
/// 2^qubits[i] through `apply_pair_dispatch`. The chunk holds whole blocks of 2^(h+1)
/// amplitudes, h the highest qubit, so every pair lies inside it. Lists of different
/// lengths stop the call.
void apply_gates_chunk(c32* chunk, std::size_t length, std::span<const std::uint64_t> qubits,
                       std::span<const Matrix2> matrices);

}  // namespace kq::f32lane
