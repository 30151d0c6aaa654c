#pragma once
// The two fused rounding forms of a complex product on 256-bit registers holding two
// amplitudes each (re, im, re, im). Only for functions compiled for AVX2+FMA.
#include <immintrin.h>

namespace kq::simd {

/// Form A, x*y per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr)).
/// `y` holds the factor of each amplitude (re, im per lane pair), `y_swap` the same with real
/// and imaginary parts exchanged.
__attribute__((target("avx2,fma"))) inline __m256d mul_form_a(__m256d x, __m256d y, __m256d y_swap) {
  const __m256d xr = _mm256_movedup_pd(x);       // xr0 xr0 xr1 xr1
  const __m256d xi = _mm256_permute_pd(x, 0xF);  // xi0 xi0 xi1 xi1
  // Even lanes subtract, odd lanes add.
  return _mm256_fmaddsub_pd(xr, y, _mm256_mul_pd(xi, y_swap));
}

/// Form B, x*y per amplitude: real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xi, yr, rnd(xr*yi)).
/// `yr` and `yi` hold the factor's real and imaginary part in every lane.
__attribute__((target("avx2,fma"))) inline __m256d mul_form_b(__m256d x, __m256d yr, __m256d yi) {
  const __m256d x_swap = _mm256_permute_pd(x, 0x5);  // xi0 xr0 xi1 xr1
  return _mm256_fmaddsub_pd(x, yr, _mm256_mul_pd(x_swap, yi));
}

}  // namespace kq::simd
