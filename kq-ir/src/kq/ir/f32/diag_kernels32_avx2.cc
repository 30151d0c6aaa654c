// AVX2+FMA forms of the lane's table and run multiplies: four amplitudes per 256-bit step.
#include <immintrin.h>

#include "kq/ir/f32/complex_forms32_avx2.h"
#include "kq/ir/f32/diag_kernels32.h"

namespace kq::f32lane {

KQ_F32_AVX2 void scale_by_table_avx2(c32* amps, const c32* table, std::size_t length, std::size_t start,
                                     std::size_t period) {
  const std::size_t mask = period - 1;
  float* p = reinterpret_cast<float*>(amps);
  const float* t = reinterpret_cast<const float*>(table);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    // Entries k .. k + 3 in one load; past the period's end they are the padded copies.
    const std::size_t k = (start + i) & mask;
    const __m256 y = _mm256_loadu_ps(t + 2 * k);
    const __m256 x = _mm256_loadu_ps(p + 2 * i);
    _mm256_storeu_ps(p + 2 * i, mul_form_a(x, y, _mm256_permute_ps(y, 0xB1)));
  }
  for (; i < length; ++i) amps[i] = mul_plain_tail(amps[i], table[(start + i) & mask]);
}

KQ_F32_AVX2 void scale_run_avx2(c32* amps, std::size_t length, float re, float im) {
  const __m256 y = _mm256_setr_ps(re, im, re, im, re, im, re, im);
  const __m256 y_swap = _mm256_setr_ps(im, re, im, re, im, re, im, re);
  float* p = reinterpret_cast<float*>(amps);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    _mm256_storeu_ps(p + 2 * i, mul_form_a(_mm256_loadu_ps(p + 2 * i), y, y_swap));
  }
  for (; i < length; ++i) amps[i] = mul_plain_tail(amps[i], {re, im});
}

}  // namespace kq::f32lane
