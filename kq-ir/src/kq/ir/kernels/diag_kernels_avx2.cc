// AVX2+FMA forms of the table and run multiplies: two amplitudes per 256-bit step.
#include <immintrin.h>

#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/diag_kernels.h"

namespace kq::simd {

__attribute__((target("avx2,fma"))) void scale_by_table_avx2(std::complex<double>* amps,
                                                             const std::complex<double>* table, std::size_t length,
                                                             std::size_t start, std::size_t period) {
  const std::size_t mask = period - 1;
  double* p = reinterpret_cast<double*>(amps);
  const double* t = reinterpret_cast<const double*>(table);
  std::size_t i = 0;
  for (; i + 2 <= length; i += 2) {
    // Entries k and k + 1 in one load; at k = period - 1 the second is the padded copy of 0.
    const std::size_t k = (start + i) & mask;
    const __m256d y = _mm256_loadu_pd(t + 2 * k);
    const __m256d x = _mm256_loadu_pd(p + 2 * i);
    _mm256_storeu_pd(p + 2 * i, mul_form_a(x, y, _mm256_permute_pd(y, 0x5)));
  }
  if (i < length) amps[i] = mul_plain_tail(amps[i], table[(start + i) & mask]);
}

__attribute__((target("avx2,fma"))) void scale_run_avx2(std::complex<double>* amps, std::size_t length, double re,
                                                        double im) {
  const __m256d y = _mm256_setr_pd(re, im, re, im);
  const __m256d y_swap = _mm256_setr_pd(im, re, im, re);
  double* p = reinterpret_cast<double*>(amps);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m256d x0 = _mm256_loadu_pd(p + 2 * i);
    const __m256d x1 = _mm256_loadu_pd(p + 2 * i + 4);
    _mm256_storeu_pd(p + 2 * i, mul_form_a(x0, y, y_swap));
    _mm256_storeu_pd(p + 2 * i + 4, mul_form_a(x1, y, y_swap));
  }
  if (i + 2 <= length) {
    _mm256_storeu_pd(p + 2 * i, mul_form_a(_mm256_loadu_pd(p + 2 * i), y, y_swap));
    i += 2;
  }
  if (i < length) amps[i] = mul_plain_tail(amps[i], {re, im});
}

}  // namespace kq::simd
