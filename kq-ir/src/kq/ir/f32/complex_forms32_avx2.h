#pragma once
// The fused rounding forms of a single-precision complex product on 256-bit registers
// holding four amplitudes (re, im pairs) and on 128-bit registers holding two. Only for
// functions compiled for AVX2+FMA.
#include <immintrin.h>

namespace kq::f32lane {

#define KQ_F32_AVX2 __attribute__((target("avx2,fma")))

/// Form A per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr)).
/// `y` holds each amplitude's factor as (re, im), `y_swap` the same as (im, re).
KQ_F32_AVX2 inline __m256 mul_form_a(__m256 x, __m256 y, __m256 y_swap) {
  const __m256 xr = _mm256_moveldup_ps(x);  // xr xr per amplitude
  const __m256 xi = _mm256_movehdup_ps(x);  // xi xi per amplitude
  // Even lanes subtract, odd lanes add.
  return _mm256_fmaddsub_ps(xr, y, _mm256_mul_ps(xi, y_swap));
}

/// Form B per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xi, yr, rnd(xr*yi)).
/// `yr` and `yi` hold the factor's real and imaginary part in both lanes of an amplitude.
KQ_F32_AVX2 inline __m256 mul_form_b(__m256 x, __m256 yr, __m256 yi) {
  const __m256 x_swap = _mm256_permute_ps(x, 0xB1);  // xi xr per amplitude
  return _mm256_fmaddsub_ps(x, yr, _mm256_mul_ps(x_swap, yi));
}

/// Form A on two amplitudes.
KQ_F32_AVX2 inline __m128 mul_form_a(__m128 x, __m128 y, __m128 y_swap) {
  return _mm_fmaddsub_ps(_mm_moveldup_ps(x), y, _mm_mul_ps(_mm_movehdup_ps(x), y_swap));
}

/// Form B on two amplitudes.
KQ_F32_AVX2 inline __m128 mul_form_b(__m128 x, __m128 yr, __m128 yi) {
  return _mm_fmaddsub_ps(x, yr, _mm_mul_ps(_mm_permute_ps(x, 0xB1), yi));
}

}  // namespace kq::f32lane
