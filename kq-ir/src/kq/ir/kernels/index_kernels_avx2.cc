// AVX2 forms of the index kernels' short block exchanges.
#include <immintrin.h>

#include <utility>

#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {

KQ_AVX2 void flip_short_runs_avx2(std::complex<double>* amps, std::uint64_t e, std::uint64_t first,
                                  std::uint64_t last) {
  auto* p = reinterpret_cast<double*>(amps);
  if (e == 1) {
    // Piece i: amplitudes 2i and 2i + 1, one register.
    for (std::uint64_t i = first; i < last; ++i) {
      _mm256_storeu_pd(p + 4 * i, _mm256_permute4x64_pd(_mm256_loadu_pd(p + 4 * i), 0x4E));
    }
    return;
  }
  // e = 2: piece i is amplitudes 4i .. 4i + 3, two registers exchanged.
  for (std::uint64_t i = first; i < last; ++i) {
    const __m256d x = _mm256_loadu_pd(p + 8 * i), y = _mm256_loadu_pd(p + 8 * i + 4);
    _mm256_storeu_pd(p + 8 * i, y);
    _mm256_storeu_pd(p + 8 * i + 4, x);
  }
}

KQ_AVX2 void flip_short_runs_avx2(std::complex<float>* amps, std::uint64_t e, std::uint64_t first,
                                  std::uint64_t last) {
  auto* p = reinterpret_cast<float*>(amps);
  if (e == 1) {
    // Two pieces per register, neighbours exchanged inside each 128-bit half.
    std::uint64_t i = first;
    for (; i + 2 <= last; i += 2) {
      _mm256_storeu_ps(p + 4 * i, _mm256_permute_ps(_mm256_loadu_ps(p + 4 * i), 0x4E));
    }
    if (i < last) std::swap(amps[2 * i], amps[2 * i + 1]);
    return;
  }
  // e = 2: piece i is one register; its halves are exchanged.
  for (std::uint64_t i = first; i < last; ++i) {
    const __m256 x = _mm256_loadu_ps(p + 8 * i);
    _mm256_storeu_ps(p + 8 * i, _mm256_permute2f128_ps(x, x, 0x01));
  }
}

}  // namespace kq::simd
