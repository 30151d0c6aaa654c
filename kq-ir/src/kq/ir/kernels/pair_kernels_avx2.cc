// AVX2+FMA forms of the one-qubit pair kernels. Two amplitudes per 256-bit register,
// unaligned loads and stores, no allocation.
#include <immintrin.h>

#include <type_traits>

#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq::simd {
namespace {

#define KQ_AVX2 __attribute__((target("avx2,fma")))

/// Version 1 holds each matrix entry twice (re, im, re, im) plus a swapped copy.
struct MatrixV1 {
  __m256d y[4];
  __m256d y_swap[4];
};

KQ_AVX2 inline MatrixV1 load_v1(const std::complex<double>* m) {
  MatrixV1 r;
  for (int e = 0; e < 4; ++e) {
    r.y[e] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(m + e));
    r.y_swap[e] = _mm256_permute_pd(r.y[e], 0x5);
  }
  return r;
}

/// Version 2 broadcasts each of the eight real numbers of the matrix to all lanes.
struct MatrixV2 {
  __m256d re[4];
  __m256d im[4];
};

KQ_AVX2 inline MatrixV2 load_v2(const std::complex<double>* m) {
  MatrixV2 r;
  for (int e = 0; e < 4; ++e) {
    r.re[e] = _mm256_set1_pd(m[e].real());
    r.im[e] = _mm256_set1_pd(m[e].imag());
  }
  return r;
}

/// a' = m00*a + m01*b, b' = m10*a + m11*b on two pairs, form A.
KQ_AVX2 inline void pairs_v1(__m256d& a, __m256d& b, const MatrixV1& m) {
  const __m256d na = _mm256_add_pd(mul_form_a(a, m.y[0], m.y_swap[0]), mul_form_a(b, m.y[1], m.y_swap[1]));
  const __m256d nb = _mm256_add_pd(mul_form_a(a, m.y[2], m.y_swap[2]), mul_form_a(b, m.y[3], m.y_swap[3]));
  a = na;
  b = nb;
}

/// The same in form B.
KQ_AVX2 inline void pairs_v2(__m256d& a, __m256d& b, const MatrixV2& m) {
  const __m256d na = _mm256_add_pd(mul_form_b(a, m.re[0], m.im[0]), mul_form_b(b, m.re[1], m.im[1]));
  const __m256d nb = _mm256_add_pd(mul_form_b(a, m.re[2], m.im[2]), mul_form_b(b, m.re[3], m.im[3]));
  a = na;
  b = nb;
}

KQ_AVX2 inline __m256d load2(const std::complex<double>* p) {
  return _mm256_loadu_pd(reinterpret_cast<const double*>(p));
}

KQ_AVX2 inline void store2(std::complex<double>* p, __m256d v) {
  _mm256_storeu_pd(reinterpret_cast<double*>(p), v);
}

/// Stride 1: both members of a pair share one load. For amplitudes i..i+3 the first
/// members (i, i+2) and the second members (i+1, i+3) are split into two registers,
/// updated, and interleaved back.
template <bool V2>
KQ_AVX2 inline void low_kernel(std::complex<double>* amps, std::size_t length, const std::complex<double>* m) {
  std::conditional_t<V2, MatrixV2, MatrixV1> mat;
  if constexpr (V2) {
    mat = load_v2(m);
  } else {
    mat = load_v1(m);
  }
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m256d lo = load2(amps + i);      // a0 b0
    const __m256d hi = load2(amps + i + 2);  // a1 b1
    __m256d a = _mm256_permute2f128_pd(lo, hi, 0x20);  // a0 a1
    __m256d b = _mm256_permute2f128_pd(lo, hi, 0x31);  // b0 b1
    if constexpr (V2) {
      pairs_v2(a, b, mat);
    } else {
      pairs_v1(a, b, mat);
    }
    store2(amps + i, _mm256_permute2f128_pd(a, b, 0x20));
    store2(amps + i + 2, _mm256_permute2f128_pd(a, b, 0x31));
  }
  if (i + 2 <= length) pair_plain_tail(amps[i], amps[i + 1], m);
}

}  // namespace

KQ_AVX2 void apply_1q_avx2(std::complex<double>* amps, std::size_t length, std::size_t stride,
                           const std::complex<double>* m) {
  const std::size_t blocks = pair_block_count(length, stride);
  if (stride < 2) return;
  const MatrixV1 mat = load_v1(m);
  for (std::size_t k = 0; k < blocks; ++k) {
    std::complex<double>* lo = amps + 2 * stride * k;
    std::complex<double>* hi = lo + stride;
    for (std::size_t j = 0; j + 2 <= stride; j += 2) {
      __m256d a = load2(lo + j);
      __m256d b = load2(hi + j);
      pairs_v1(a, b, mat);
      store2(lo + j, a);
      store2(hi + j, b);
    }
  }
}

KQ_AVX2 void apply_1q_avx2_v2(std::complex<double>* amps, std::size_t length, std::size_t stride,
                              const std::complex<double>* m) {
  const std::size_t blocks = pair_block_count(length, stride);
  if (stride < 2) return;
  const MatrixV2 mat = load_v2(m);
  for (std::size_t k = 0; k < blocks; ++k) {
    std::complex<double>* lo = amps + 2 * stride * k;
    std::complex<double>* hi = lo + stride;
    std::size_t j = 0;
    for (; j + 4 <= stride; j += 4) {
      __m256d a0 = load2(lo + j), a1 = load2(lo + j + 2);
      __m256d b0 = load2(hi + j), b1 = load2(hi + j + 2);
      pairs_v2(a0, b0, mat);
      pairs_v2(a1, b1, mat);
      store2(lo + j, a0);
      store2(lo + j + 2, a1);
      store2(hi + j, b0);
      store2(hi + j + 2, b1);
    }
    for (; j + 2 <= stride; j += 2) {
      __m256d a = load2(lo + j);
      __m256d b = load2(hi + j);
      pairs_v2(a, b, mat);
      store2(lo + j, a);
      store2(hi + j, b);
    }
  }
}

KQ_AVX2 void apply_1q_low_avx2(std::complex<double>* amps, std::size_t length, const std::complex<double>* m) {
  low_kernel<false>(amps, length, m);
}

KQ_AVX2 void apply_1q_low_avx2_v2(std::complex<double>* amps, std::size_t length, const std::complex<double>* m) {
  low_kernel<true>(amps, length, m);
}

}  // namespace kq::simd
