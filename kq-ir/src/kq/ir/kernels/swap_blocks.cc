#include "kq/ir/kernels/swap_blocks.h"

#include <immintrin.h>

#include <utility>

namespace kq::simd {

__attribute__((target("avx2,fma"))) void swap_blocks(std::complex<double>* amps, std::size_t a, std::size_t b,
                                                     std::size_t count) {
  double* pa = reinterpret_cast<double*>(amps + a);
  double* pb = reinterpret_cast<double*>(amps + b);
  std::size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    const __m256d x = _mm256_loadu_pd(pa + 2 * j);
    const __m256d y = _mm256_loadu_pd(pb + 2 * j);
    _mm256_storeu_pd(pa + 2 * j, y);
    _mm256_storeu_pd(pb + 2 * j, x);
  }
  if (j < count) std::swap(amps[a + j], amps[b + j]);
}

}  // namespace kq::simd
