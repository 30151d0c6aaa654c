#include "kq/ir/dm/dm_superop_avx2.h"
#include "kq/ir/kernels/avx2_target.h"

#include <immintrin.h>

namespace kq::simd {

KQ_AVX2 void dm_apply_2q_superop_avx2(
    cplx* rho, const DmGroups& groups, const std::array<std::uint64_t, 16>& offsets, const cplx* st,
    std::uint64_t g_begin, std::uint64_t g_end) {
  auto* const out = reinterpret_cast<double*>(rho);
  const auto* const coef = reinterpret_cast<const double*>(st);
  // Real and imaginary parts of S_{2m,j}, S_{2m+1,j}, each twice, at [8j + m]: spread once
  // here rather than per group.
  __m256d c_re[128];
  __m256d c_im[128];
  for (int k = 0; k < 128; ++k) {
    const __m256d c = _mm256_loadu_pd(coef + 4 * k);
    c_re[k] = _mm256_movedup_pd(c);
    c_im[k] = _mm256_permute_pd(c, 0b1111);
  }
  for (std::uint64_t g = g_begin; g < g_end;) {
    const std::uint64_t stop = groups.run_end(g, g_end);
    for (std::uint64_t base = groups.base(g), last = base + (stop - g); base < last; ++base) {
      // Every input is read before any output is written.
      __m256d x[16];
      for (int j = 0; j < 16; ++j) {
        x[j] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(out + 2 * (base | offsets[j])));
      }
      __m256d acc[8];
      for (auto& a : acc) a = _mm256_setzero_pd();
      for (int j = 0; j < 16; ++j) {
        const __m256d xs = _mm256_permute_pd(x[j], 0b0101);  // (x.im, x.re) per lane pair
        for (int m = 0; m < 8; ++m) {
          // re: fma(x.re, S.re, -(S.im * x.im)); im: fma(x.im, S.re, S.im * x.re).
          const __m256d p = _mm256_fmaddsub_pd(x[j], c_re[8 * j + m], _mm256_mul_pd(c_im[8 * j + m], xs));
          acc[m] = _mm256_add_pd(acc[m], p);
        }
      }
      for (int m = 0; m < 8; ++m) {
        _mm_storeu_pd(out + 2 * (base | offsets[2 * m]), _mm256_castpd256_pd128(acc[m]));
        _mm_storeu_pd(out + 2 * (base | offsets[2 * m + 1]), _mm256_extractf128_pd(acc[m], 1));
      }
    }
    g = stop;
  }
}

}  // namespace kq::simd
