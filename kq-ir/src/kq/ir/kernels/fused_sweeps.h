#pragma once
// The pair sweeps of a fused step on a buffer of whole blocks, on the AVX2+FMA paths, for
// double- and single-precision amplitudes: the K matrices in order, consecutive local qubits
// whose pairs lie in different registers applied two or three per trip through the buffer.
// Results equal one pair-kernel sweep per qubit bit for bit.
#include <complex>
#include <cstdint>
#include <type_traits>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/fused_chunks.h"

namespace kq::simd {

/// Amplitudes per 256-bit register: two in double precision, four in single.
template <Amplitude Amp>
inline constexpr std::uint64_t kRegisterWidth = std::is_same_v<Amp, std::complex<float>> ? 4 : 2;

/// The rounding of the block diagonals that ride on the sweeps. Each precision keeps that of
/// its own diagonal pass: form A in double precision (as the AVX2 table multiply), the plain
/// form in single precision (as `multiply_plain_by_table_avx2`).
template <Amplitude Amp>
inline constexpr bool kPlainRidingDiagonals = std::is_same_v<Amp, std::complex<float>>;

/// Applies matrix i (entries 4i .. 4i+3 of `matrices`) for i = 0 .. k-1 on every pair
/// (p, p + strides[i]) of `length` chunk positions, in form A (version 1 pair kernels) or,
/// when `v2`, form B: the chunk is read through `from`, the result written through `to`,
/// `work` is a contiguous buffer of `length` amplitudes (it may be what both maps cover).
/// The strides are ascending powers of two; length is a multiple of 2 * strides[k-1] and of
/// the register width. `pre` and `post`, when given, multiply each position first and last
/// (in the rounding of kPlainRidingDiagonals; post tables of at least a register of
/// entries); only when pre_rides_on_sweeps(strides[0]) and post_rides_on_sweeps(strides[k-1])
/// respectively. Only when simd_enabled() answers true.
template <Amplitude Amp>
KQ_AVX2 void fused_sweeps_avx2(const RunMap<Amp>& from, const RunMap<Amp>& to, Amp* work, std::uint64_t length,
                       const std::uint64_t* strides, unsigned k, const Amp* matrices, bool v2,
                       const RunDiagonal<Amp>* pre = nullptr, const RunDiagonal<Amp>* post = nullptr);

/// Whether the first register group can apply the pre diagonal: the lowest block qubit's
/// pairs must not share a register.
template <Amplitude Amp = std::complex<double>>
inline bool pre_rides_on_sweeps(std::uint64_t first_stride) {
  return first_stride >= kRegisterWidth<Amp>;
}

/// Whether the last register group can apply the post diagonal: some qubit must be swept
/// by a register group.
template <Amplitude Amp = std::complex<double>>
inline bool post_rides_on_sweeps(std::uint64_t last_stride) {
  return last_stride >= kRegisterWidth<Amp>;
}

/// buffer[x] = buffer[x] * table[x & (period - 1)] for x < length, in the plain form
/// (products rounded, then one addition or subtraction), a register per step. `period` and
/// `length` are powers of two of at least the register width. Only when simd_enabled()
/// answers true.
template <Amplitude Amp>
KQ_AVX2 void multiply_plain_by_table_avx2(Amp* buffer, std::uint64_t length, const Amp* table, std::uint64_t period);

}  // namespace kq::simd
