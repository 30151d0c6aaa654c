#pragma once
// One-qubit pair kernels, on double- or single-precision amplitudes. A gate on bit t of the
// span's index updates the pairs (a, b) = (amps[i], amps[i + s]), s = 2^t, i with bit t
// clear:
//   a' = m00*a + m01*b,  b' = m10*a + m11*b,
// each product formed on its own and the two added with one rounding per component, every
// rounding in the amplitudes' precision. How a product rounds is part of each kernel's
// definition (plain, form A, form B), so the kernel chosen is visible in the last bits of the
// results.
//
// The span is made of whole blocks of 2s amplitudes; a trailing piece shorter than 2s is
// left unchanged. Matrices are four entries m00, m01, m10, m11 (row-major), in the
// amplitudes' type. The *_avx2 kernels may only be called when kq::simd_enabled() answers
// true.
#include <cstddef>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::simd {

/// Portable kernel, any power-of-two `stride` >= 1, plain form.
template <Amplitude Amp>
void apply_1q_scalar(Amp* amps, std::size_t length, std::size_t stride, const Amp* m);

/// AVX2 version 1, `stride` >= 2 (does nothing at stride 1), form A: inside each block
/// whole registers of pairs per step (two amplitudes of each member in double precision,
/// four in single), then in single precision two.
template <Amplitude Amp>
KQ_AVX2 void apply_1q_avx2(Amp* amps, std::size_t length, std::size_t stride, const Amp* m);

/// AVX2 version 2, the same steps in form B.
template <Amplitude Amp>
KQ_AVX2 void apply_1q_avx2_v2(Amp* amps, std::size_t length, std::size_t stride, const Amp* m);

/// AVX2 version 1 at stride 1 (pairs (2k, 2k+1)), form A on four amplitudes per step; a
/// final pair (length 2 mod 4) is done in the plain form.
template <Amplitude Amp>
KQ_AVX2 void apply_1q_low_avx2(Amp* amps, std::size_t length, const Amp* m);

/// AVX2 version 2 at stride 1, form B on four amplitudes per step; a final pair (length
/// 2 mod 4) in the plain form.
template <Amplitude Amp>
KQ_AVX2 void apply_1q_low_avx2_v2(Amp* amps, std::size_t length, const Amp* m);

/// Number of whole blocks of 2 * `stride` amplitudes in `length`; stops the call unless
/// `stride` is a power of two.
std::size_t pair_block_count(std::size_t length, std::size_t stride);

}  // namespace kq::simd
