/*
 * Swaps two runs of complex singles with AVX2 loads and stores and passes that swap to the shared
 * parallel block-exchange driver. Each c32 is read as two floats, so a 256-bit register carries
 * four amplitudes and a 128-bit register two.
 */
#include "kq/ir/f32/swap_blocks32.h"

#include <immintrin.h>

#include <utility>

#include "kq/ir/kernels/index_kernels.h"

namespace kq::f32lane {

__attribute__((target("avx2,fma"))) void swap_blocks(c32* amps, std::size_t a, std::size_t b, std::size_t count) {
  float* pa = reinterpret_cast<float*>(amps + a);
  float* pb = reinterpret_cast<float*>(amps + b);
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256 x = _mm256_loadu_ps(pa + 2 * j);
    const __m256 y = _mm256_loadu_ps(pb + 2 * j);
    _mm256_storeu_ps(pa + 2 * j, y);
    _mm256_storeu_ps(pb + 2 * j, x);
  }
  for (; j + 2 <= count; j += 2) {
    const __m128 x = _mm_loadu_ps(pa + 2 * j);
    const __m128 y = _mm_loadu_ps(pb + 2 * j);
    _mm_storeu_ps(pa + 2 * j, y);
    _mm_storeu_ps(pb + 2 * j, x);
  }
  // After the four-wide and two-wide loops at most one amplitude is left.
  if (j < count) std::swap(amps[a + j], amps[b + j]);
}

void par_swap_blocks(std::uint64_t d, std::uint64_t e, c32* amps, std::uint64_t pieces, bool parallel) {
  par_swap_blocks_with(d, e, amps, pieces, parallel, [](c32* v, std::uint64_t a, std::uint64_t b, std::uint64_t count) {
    swap_blocks(v, a, b, count);
  });
}

}  // namespace kq::f32lane
