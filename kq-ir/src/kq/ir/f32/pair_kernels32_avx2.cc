// AVX2+FMA forms of the lane's pair kernels: four single-precision amplitudes per 256-bit
// register, two per 128-bit register; unaligned loads and stores, no allocation.
#include <immintrin.h>

#include <type_traits>

#include "kq/ir/f32/complex_forms32_avx2.h"
#include "kq/ir/f32/pair_kernels32.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq::f32lane {
namespace {

/// Version 1: each entry as (re, im) in every amplitude slot, plus the (im, re) copy.
struct MatrixA {
  __m256 y[4];
  __m256 y_swap[4];
};

/// Version 2: each entry's real and imaginary part broadcast to every lane.
struct MatrixB {
  __m256 re[4];
  __m256 im[4];
};

KQ_F32_AVX2 inline __m256 broadcast_entry(const c32& e) {
  return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(&e)));
}

KQ_F32_AVX2 inline MatrixA load_a(const c32* m) {
  MatrixA r;
  for (int e = 0; e < 4; ++e) {
    r.y[e] = broadcast_entry(m[e]);
    r.y_swap[e] = _mm256_permute_ps(r.y[e], 0xB1);
  }
  return r;
}

KQ_F32_AVX2 inline MatrixB load_b(const c32* m) {
  MatrixB r;
  for (int e = 0; e < 4; ++e) {
    r.re[e] = _mm256_set1_ps(m[e].real());
    r.im[e] = _mm256_set1_ps(m[e].imag());
  }
  return r;
}

KQ_F32_AVX2 inline __m256 load4(const c32* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
KQ_F32_AVX2 inline void store4(c32* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
KQ_F32_AVX2 inline __m128 load2(const c32* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
KQ_F32_AVX2 inline void store2(c32* p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }

// The product of amplitudes x with matrix entry e, in the form of the matrix type.
KQ_F32_AVX2 inline __m256 mul(__m256 x, const MatrixA& m, int e) { return mul_form_a(x, m.y[e], m.y_swap[e]); }
KQ_F32_AVX2 inline __m256 mul(__m256 x, const MatrixB& m, int e) { return mul_form_b(x, m.re[e], m.im[e]); }
KQ_F32_AVX2 inline __m128 mul(__m128 x, const MatrixA& m, int e) {
  return mul_form_a(x, _mm256_castps256_ps128(m.y[e]), _mm256_castps256_ps128(m.y_swap[e]));
}
KQ_F32_AVX2 inline __m128 mul(__m128 x, const MatrixB& m, int e) {
  return mul_form_b(x, _mm256_castps256_ps128(m.re[e]), _mm256_castps256_ps128(m.im[e]));
}

/// Pairs at stride >= 2: per block, four pairs per step, then two, then a plain single.
template <typename M>
KQ_F32_AVX2 inline void wide_kernel(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  const std::size_t blocks = simd::pair_block_count(length, stride);
  if (stride < 2) return;
  M mat;
  if constexpr (std::is_same_v<M, MatrixA>) {
    mat = load_a(m);
  } else {
    mat = load_b(m);
  }
  for (std::size_t k = 0; k < blocks; ++k) {
    c32* lo = amps + 2 * stride * k;
    c32* hi = lo + stride;
    std::size_t j = 0;
    for (; j + 4 <= stride; j += 4) {
      const __m256 a = load4(lo + j), b = load4(hi + j);
      store4(lo + j, _mm256_add_ps(mul(a, mat, 0), mul(b, mat, 1)));
      store4(hi + j, _mm256_add_ps(mul(a, mat, 2), mul(b, mat, 3)));
    }
    for (; j + 2 <= stride; j += 2) {
      const __m128 a = load2(lo + j), b = load2(hi + j);
      store2(lo + j, _mm_add_ps(mul(a, mat, 0), mul(b, mat, 1)));
      store2(hi + j, _mm_add_ps(mul(a, mat, 2), mul(b, mat, 3)));
    }
    if (j < stride) pair_plain_tail(lo[j], hi[j], m);
  }
}

/// Stride 1: one register holds a0 b0 a1 b1. With the pair-exchanged copy b0 a0 b1 a1,
/// a' = m00 a + m01 b and b' = m11 b + m10 a come out in place as
/// x * (m00, m11, m00, m11) + x_exchanged * (m01, m10, m01, m10); the sum of two rounded
/// products does not depend on their order.
template <bool V2>
KQ_F32_AVX2 inline void low_kernel(c32* amps, std::size_t length, const c32* m) {
  const c32 d[4] = {m[0], m[3], m[0], m[3]};
  const c32 o[4] = {m[1], m[2], m[1], m[2]};
  const __m256 yd = load4(d), yo = load4(o);
  // Form A operands, and form B's real and imaginary parts duplicated per amplitude.
  const __m256 yd_swap = _mm256_permute_ps(yd, 0xB1), yo_swap = _mm256_permute_ps(yo, 0xB1);
  const __m256 yd_re = _mm256_moveldup_ps(yd), yd_im = _mm256_movehdup_ps(yd);
  const __m256 yo_re = _mm256_moveldup_ps(yo), yo_im = _mm256_movehdup_ps(yo);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m256 x = load4(amps + i);
    const __m256 xe = _mm256_permute_ps(x, 0x4E);  // exchange the members of each pair
    __m256 r;
    if constexpr (V2) {
      r = _mm256_add_ps(mul_form_b(x, yd_re, yd_im), mul_form_b(xe, yo_re, yo_im));
    } else {
      r = _mm256_add_ps(mul_form_a(x, yd, yd_swap), mul_form_a(xe, yo, yo_swap));
    }
    store4(amps + i, r);
  }
  if (i + 2 <= length) pair_plain_tail(amps[i], amps[i + 1], m);
}

}  // namespace

KQ_F32_AVX2 void apply_1q_avx2(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  wide_kernel<MatrixA>(amps, length, stride, m);
}

KQ_F32_AVX2 void apply_1q_avx2_v2(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  wide_kernel<MatrixB>(amps, length, stride, m);
}

KQ_F32_AVX2 void apply_1q_low_avx2(c32* amps, std::size_t length, const c32* m) {
  low_kernel<false>(amps, length, m);
}

KQ_F32_AVX2 void apply_1q_low_avx2_v2(c32* amps, std::size_t length, const c32* m) {
  low_kernel<true>(amps, length, m);
}

}  // namespace kq::f32lane
