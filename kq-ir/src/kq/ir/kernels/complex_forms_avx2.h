#pragma once
// The two fused rounding forms of a complex product on AVX2 registers of amplitudes (re, im
// per amplitude): two double-precision amplitudes per 256-bit register, four or two
// single-precision ones per 256- or 128-bit register. Only for functions compiled for
// AVX2+FMA.
#include <immintrin.h>

#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {

/// Form A, x*y per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr)).
/// `y` holds the factor of each amplitude (re, im per lane pair), `y_swap` the same with real
/// and imaginary parts exchanged.
KQ_AVX2 inline __m256d mul_form_a(__m256d x, __m256d y, __m256d y_swap) {
  const __m256d xr = _mm256_movedup_pd(x);       // xr0 xr0 xr1 xr1
  const __m256d xi = _mm256_permute_pd(x, 0xF);  // xi0 xi0 xi1 xi1
  // Even lanes subtract, odd lanes add.
  return _mm256_fmaddsub_pd(xr, y, _mm256_mul_pd(xi, y_swap));
}

/// Form B, x*y per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xi, yr, rnd(xr*yi)).
/// `yr` and `yi` hold the factor's real and imaginary part in both lanes of an amplitude.
KQ_AVX2 inline __m256d mul_form_b(__m256d x, __m256d yr, __m256d yi) {
  const __m256d x_swap = _mm256_permute_pd(x, 0x5);  // xi0 xr0 xi1 xr1
  return _mm256_fmaddsub_pd(x, yr, _mm256_mul_pd(x_swap, yi));
}

/// Form A on four single-precision amplitudes.
KQ_AVX2 inline __m256 mul_form_a(__m256 x, __m256 y, __m256 y_swap) {
  return _mm256_fmaddsub_ps(_mm256_moveldup_ps(x), y, _mm256_mul_ps(_mm256_movehdup_ps(x), y_swap));
}

/// Form B on four single-precision amplitudes.
KQ_AVX2 inline __m256 mul_form_b(__m256 x, __m256 yr, __m256 yi) {
  return _mm256_fmaddsub_ps(x, yr, _mm256_mul_ps(_mm256_permute_ps(x, 0xB1), yi));
}

/// Form A on two single-precision amplitudes.
KQ_AVX2 inline __m128 mul_form_a(__m128 x, __m128 y, __m128 y_swap) {
  return _mm_fmaddsub_ps(_mm_moveldup_ps(x), y, _mm_mul_ps(_mm_movehdup_ps(x), y_swap));
}

/// Form B on two single-precision amplitudes.
KQ_AVX2 inline __m128 mul_form_b(__m128 x, __m128 yr, __m128 yi) {
  return _mm_fmaddsub_ps(x, yr, _mm_mul_ps(_mm_permute_ps(x, 0xB1), yi));
}

/// The plain form on the amplitudes of register shape S (registers_avx2.h): both products
/// rounded, then one subtraction in the real lane and one addition in the imaginary lane.
/// No fused product.
template <typename S>
KQ_AVX2 inline typename S::V mul_plain_v(typename S::V x, typename S::V y) {
  return S::addsub(S::mul(S::dup_re(x), y), S::mul(S::dup_im(x), S::exchange(y)));
}

}  // namespace kq::simd
