#pragma once
// One-qubit pair kernels on single-precision amplitudes. A gate on bit t of the span's index
// updates the pairs (a, b) = (amps[i], amps[i + s]), s = 2^t, i with bit t clear:
//   a' = m00*a + m01*b,  b' = m10*a + m11*b,
// each product rounded by the kernel's form (plain, A or B) and the two added with one
// rounding per component. The span holds whole blocks of 2s amplitudes; a trailing piece
// shorter than 2s is left unchanged. Matrices are m00, m01, m10, m11 (row-major). The
// *_avx2 kernels may only be called when kq::simd_enabled() answers true.
#include <cstddef>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::f32lane {

/// Portable kernel, any power-of-two `stride` >= 1, plain form, one pair at a time.
void apply_1q_scalar(c32* amps, std::size_t length, std::size_t stride, const c32* m);

/// AVX2 version 1, `stride` >= 2 (nothing at stride 1), form A: inside each block four
/// pairs per step, then two pairs per step, then a last single pair in the plain form.
void apply_1q_avx2(c32* amps, std::size_t length, std::size_t stride, const c32* m);

/// AVX2 version 2, the same steps in form B.
void apply_1q_avx2_v2(c32* amps, std::size_t length, std::size_t stride, const c32* m);

/// AVX2 version 1 at stride 1 (pairs (2k, 2k+1)), form A on four consecutive amplitudes
/// per step; a final pair (length 2 mod 4) in the plain form.
void apply_1q_low_avx2(c32* amps, std::size_t length, const c32* m);

/// AVX2 version 2 at stride 1, form B; a final pair in the plain form.
void apply_1q_low_avx2_v2(c32* amps, std::size_t length, const c32* m);

}  // namespace kq::f32lane
