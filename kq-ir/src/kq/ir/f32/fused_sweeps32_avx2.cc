// Single-precision lanes of the register-blocked fused sweeps: four amplitudes per 256-bit
// register, the matrix entries held as the lane's version-1 or version-2 pair kernels hold
// them.
#include <immintrin.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/complex_forms32_avx2.h"
#include "kq/ir/f32/fused_sweeps32.h"
#include "kq/ir/kernels/pair_kernels.h"
#include "kq/ir/kernels/fused_sweeps_avx2.h"

namespace kq::f32lane {
namespace {

// Amplitudes x times factors y, four at a time, in the plain form: (xr yr, xr yi) and
// (xi yi, xi yr), each product rounded; then one subtraction in the real lane and one
// addition in the imaginary lane. No fused product.
KQ_F32_AVX2 inline __m256 plain_product(__m256 x, __m256 y) {
  const __m256 rr = _mm256_mul_ps(_mm256_moveldup_ps(x), y);
  const __m256 ii = _mm256_mul_ps(_mm256_movehdup_ps(x), _mm256_permute_ps(y, 0xB1));
  return _mm256_addsub_ps(rr, ii);
}

struct LanesBase {
  using Amp = c32;
  using V = __m256;
  static constexpr std::uint64_t W = 4;
  KQ_F32_AVX2 static V load(const Amp* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  KQ_F32_AVX2 static void store(Amp* p, V v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
  KQ_F32_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
  /// x times the diagonal entry *e in the plain form.
  KQ_F32_AVX2 static V scale(V x, const Amp* e) {
    const __m256 y = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(e)));
    return plain_product(x, y);
  }
  /// x times the four entries at e in the plain form.
  KQ_F32_AVX2 static V scale_by(V x, const Amp* e) { return plain_product(x, load(e)); }
};

/// Form A: each entry as (re, im) in every amplitude slot and its (im, re) copy.
struct LanesA : LanesBase {
  struct M {
    __m256 y[4], y_swap[4];
  };
  KQ_F32_AVX2 static M load_matrix(const Amp* m) {
    M r;
    for (int e = 0; e < 4; ++e) {
      r.y[e] = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(m + e)));
      r.y_swap[e] = _mm256_permute_ps(r.y[e], 0xB1);
    }
    return r;
  }
  KQ_F32_AVX2 static V mul(V x, const M& m, int e) { return mul_form_a(x, m.y[e], m.y_swap[e]); }
  KQ_F32_AVX2 static void single(Amp* s, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    if (stride == 1) {
      simd::apply_1q_low_avx2(s, length, m);
    } else {
      simd::apply_1q_avx2(s, length, stride, m);
    }
  }
};

/// Form B: each entry's real and imaginary part broadcast.
struct LanesB : LanesBase {
  struct M {
    __m256 re[4], im[4];
  };
  KQ_F32_AVX2 static M load_matrix(const Amp* m) {
    M r;
    for (int e = 0; e < 4; ++e) {
      r.re[e] = _mm256_set1_ps(m[e].real());
      r.im[e] = _mm256_set1_ps(m[e].imag());
    }
    return r;
  }
  KQ_F32_AVX2 static V mul(V x, const M& m, int e) { return mul_form_b(x, m.re[e], m.im[e]); }
  KQ_F32_AVX2 static void single(Amp* s, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    if (stride == 1) {
      simd::apply_1q_low_avx2_v2(s, length, m);
    } else {
      simd::apply_1q_avx2_v2(s, length, stride, m);
    }
  }
};

}  // namespace

KQ_F32_AVX2 void fused_sweeps32_avx2(const RunMap<c32>& from, const RunMap<c32>& to, c32* work, std::uint64_t length,
                                     const std::uint64_t* strides, unsigned k, const c32* matrices, bool v2,
                                     const RunDiagonal<c32>* pre, const RunDiagonal<c32>* post) {
  KQ_CHECK(pre == nullptr || (k >= 2 && pre_rides_on_sweeps32(strides[0])), "pre diagonal before a stride of {}",
           strides[0]);
  KQ_CHECK(post == nullptr || (k >= 1 && post_rides_on_sweeps32(strides[k - 1]) && post->bits >= 2),
           "post diagonal after a stride of {}", strides[k - 1]);
  // Qubits of stride 1 and 2 have both members of a pair in one register: each keeps its
  // own sweep through the lane's pair kernels.
  unsigned i0 = 0;
  while (i0 < k && strides[i0] < LanesBase::W) ++i0;
  if (v2) {
    fused_sweeps::grouped_sweeps<LanesB>(from, to, work, length, strides, i0, k, matrices, pre, post);
  } else {
    fused_sweeps::grouped_sweeps<LanesA>(from, to, work, length, strides, i0, k, matrices, pre, post);
  }
}

KQ_F32_AVX2 void multiply_plain_by_table_avx2(c32* buffer, std::uint64_t length, const c32* table,
                                              std::uint64_t period) {
  const std::uint64_t mask = period - 1;
  float* p = reinterpret_cast<float*>(buffer);
  const float* t = reinterpret_cast<const float*>(table);
  for (std::uint64_t x = 0; x < length; x += 4) {
    const __m256 v = _mm256_loadu_ps(p + 2 * x);
    _mm256_storeu_ps(p + 2 * x, plain_product(v, _mm256_loadu_ps(t + 2 * (x & mask))));
  }
}

}  // namespace kq::f32lane
