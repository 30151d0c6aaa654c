#pragma once
// The lane's pair sweeps of a fused step on a buffer of whole blocks, on the AVX2+FMA
// paths: the K matrices in order, consecutive local qubits of stride 4 and more applied two
// or three per trip through the buffer. Results equal one lane pair-kernel sweep per qubit
// bit for bit.
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/kernels/fused_chunks.h"

namespace kq::f32lane {

/// Applies matrix i (entries 4i .. 4i+3 of `matrices`) for i = 0 .. k-1 on every pair
/// (p, p + strides[i]) of `length` chunk positions, in form A (version 1 pair kernels) or,
/// when `v2`, form B: the chunk is read through `from`, the result written through `to`,
/// `work` is a contiguous buffer of `length` amplitudes (it may be what both maps cover).
/// The strides are ascending powers of two; length is a multiple of 2 * strides[k-1] and
/// of 4. `pre` and `post`, when given, multiply each position first and last (plain form;
/// post tables of at least four entries); only when pre_rides_on_sweeps32(strides[0]) and
/// post_rides_on_sweeps32(strides[k-1]) respectively. Only when simd_enabled() answers true.
void fused_sweeps32_avx2(const RunMap<c32>& from, const RunMap<c32>& to, c32* work, std::uint64_t length,
                         const std::uint64_t* strides, unsigned k, const c32* matrices, bool v2,
                         const RunDiagonal<c32>* pre = nullptr, const RunDiagonal<c32>* post = nullptr);

/// Whether the first register group can apply the pre diagonal: the lowest block qubit's
/// pairs must not share a register of four amplitudes.
inline bool pre_rides_on_sweeps32(std::uint64_t first_stride) { return first_stride >= 4; }

/// Whether the last register group can apply the post diagonal: some qubit must be swept
/// by a register group.
inline bool post_rides_on_sweeps32(std::uint64_t last_stride) { return last_stride >= 4; }

/// buffer[x] = buffer[x] * table[x & (period - 1)] for x < length, in the plain form
/// (products rounded, then one addition or subtraction), four amplitudes per step.
/// `period` and `length` are powers of two of at least 4. Only when simd_enabled() answers
/// true.
void multiply_plain_by_table_avx2(c32* buffer, std::uint64_t length, const c32* table, std::uint64_t period);

}  // namespace kq::f32lane
