#pragma once
// The pair sweeps of a fused step on a buffer of whole blocks, on the AVX2+FMA paths:
// the K matrices in order, consecutive local qubits applied two or three per trip through
// the buffer. Results equal one pair-kernel sweep per qubit bit for bit.
#include <complex>
#include <cstdint>

#include "kq/ir/kernels/fused_chunks.h"

namespace kq::simd {

/// Applies matrix i (entries 4i .. 4i+3 of `matrices`) for i = 0 .. k-1 on every pair
/// (p, p + strides[i]) of `length` chunk positions, in form A (version 1 pair kernels) or,
/// when `v2`, form B: the chunk is read through `from`, the result written through `to`,
/// `work` is a contiguous buffer of `length` amplitudes (it may be what both maps cover).
/// The strides are ascending powers of two; length is a multiple of 2 * strides[k-1].
/// `pre` and `post`, when given, multiply each position first and last (form A, as the
/// AVX2 table multiply); only when pre_rides_on_sweeps(strides[0]) and
/// post_rides_on_sweeps(strides[k-1]) respectively. Only when simd_enabled() answers true.
void fused_sweeps_avx2(const RunMap<std::complex<double>>& from, const RunMap<std::complex<double>>& to,
                       std::complex<double>* work, std::uint64_t length, const std::uint64_t* strides, unsigned k,
                       const std::complex<double>* matrices, bool v2,
                       const RunDiagonal<std::complex<double>>* pre = nullptr,
                       const RunDiagonal<std::complex<double>>* post = nullptr);

/// Whether the first register group can apply the pre diagonal: the lowest block qubit's
/// pairs must not share a register.
inline bool pre_rides_on_sweeps(std::uint64_t first_stride) { return first_stride >= 2; }

/// Whether the last register group can apply the post diagonal: some qubit must be swept
/// by a register group.
inline bool post_rides_on_sweeps(std::uint64_t last_stride) { return last_stride >= 2; }

}  // namespace kq::simd
