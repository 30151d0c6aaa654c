// The AVX2+FMA tile: a 4-row strip (two registers of two complex numbers) against up to three
// broadcast rows, twelve accumulators.
#include <immintrin.h>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/linalg/row_gram_tile.h"

namespace kq::linalg {
namespace {


KQ_AVX2 inline __m256d join(__m256d r, __m256d i) { return _mm256_addsub_pd(r, _mm256_permute_pd(i, 0x5)); }

// Twelve named accumulators: held in arrays, GCC 12 keeps them in memory and stores every
// one of them on every step.
KQ_AVX2 void tile3(const double* a, const double* b0, const double* b1, const double* b2, std::uint64_t kc,
                   std::complex<double>* out) {
  // rX_j gathers a * re(b_j) as (ar br, ai br); iX_j gathers a * -im(b_j) as (-ar bi, -ai bi);
  // X picks the first or second pair of rows of the strip.
  __m256d r0_0 = _mm256_setzero_pd(), r1_0 = r0_0, i0_0 = r0_0, i1_0 = r0_0;
  __m256d r0_1 = r0_0, r1_1 = r0_0, i0_1 = r0_0, i1_1 = r0_0;
  __m256d r0_2 = r0_0, r1_2 = r0_0, i0_2 = r0_0, i1_2 = r0_0;
  for (std::uint64_t kk = 0; kk < kc; ++kk, a += 8, b0 += 8, b1 += 8, b2 += 8) {
    const __m256d a0 = _mm256_loadu_pd(a), a1 = _mm256_loadu_pd(a + 4);
    __m256d x = _mm256_broadcast_sd(b0);
    r0_0 = _mm256_fmadd_pd(a0, x, r0_0);
    r1_0 = _mm256_fmadd_pd(a1, x, r1_0);
    x = _mm256_broadcast_sd(b0 + 1);
    i0_0 = _mm256_fnmadd_pd(a0, x, i0_0);
    i1_0 = _mm256_fnmadd_pd(a1, x, i1_0);
    x = _mm256_broadcast_sd(b1);
    r0_1 = _mm256_fmadd_pd(a0, x, r0_1);
    r1_1 = _mm256_fmadd_pd(a1, x, r1_1);
    x = _mm256_broadcast_sd(b1 + 1);
    i0_1 = _mm256_fnmadd_pd(a0, x, i0_1);
    i1_1 = _mm256_fnmadd_pd(a1, x, i1_1);
    x = _mm256_broadcast_sd(b2);
    r0_2 = _mm256_fmadd_pd(a0, x, r0_2);
    r1_2 = _mm256_fmadd_pd(a1, x, r1_2);
    x = _mm256_broadcast_sd(b2 + 1);
    i0_2 = _mm256_fnmadd_pd(a0, x, i0_2);
    i1_2 = _mm256_fnmadd_pd(a1, x, i1_2);
  }
  // (ar br, ai br) -+ (-ai bi, -ar bi) = (ar br + ai bi, ai br - ar bi) = a conj(b).
  auto* o = reinterpret_cast<double*>(out);
  _mm256_storeu_pd(o, join(r0_0, i0_0));
  _mm256_storeu_pd(o + 4, join(r1_0, i1_0));
  _mm256_storeu_pd(o + 8, join(r0_1, i0_1));
  _mm256_storeu_pd(o + 12, join(r1_1, i1_1));
  _mm256_storeu_pd(o + 16, join(r0_2, i0_2));
  _mm256_storeu_pd(o + 20, join(r1_2, i1_2));
}

}  // namespace

void gram_tile_avx2(const std::complex<double>* a, const TileRows& rows, std::uint64_t kc, std::complex<double>* out) {
  // A tile of fewer rows repeats its last row (the driver points the spare b at it).
  tile3(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(rows.b[0]),
        reinterpret_cast<const double*>(rows.b[1]), reinterpret_cast<const double*>(rows.b[2]), kc, out);
}

}  // namespace kq::linalg
