// Double-precision lanes of the register-blocked fused sweeps: two amplitudes per 256-bit
// register, the matrix entries held as the version-1 or version-2 pair kernels hold them.
#include "kq/ir/kernels/fused_sweeps_avx2.h"

#include <immintrin.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/fused_sweeps.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq::simd {
namespace {

#define KQ_AVX2 __attribute__((target("avx2,fma")))

using Amp = std::complex<double>;

struct LanesBase {
  using Amp = std::complex<double>;
  using V = __m256d;
  static constexpr std::uint64_t W = 2;
  KQ_AVX2 static V load(const Amp* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
  KQ_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
  /// x times the diagonal entry *e in form A, as the AVX2 table multiply rounds it.
  KQ_AVX2 static V scale(V x, const Amp* e) {
    const __m256d y = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(e));
    return mul_form_a(x, y, _mm256_permute_pd(y, 0x5));
  }
  /// x times the two entries at e in form A.
  KQ_AVX2 static V scale_by(V x, const Amp* e) {
    const __m256d y = load(e);
    return mul_form_a(x, y, _mm256_permute_pd(y, 0x5));
  }
};

/// Form A: each entry as (re, im, re, im) and its swapped copy.
struct LanesA : LanesBase {
  struct M {
    __m256d y[4], y_swap[4];
  };
  KQ_AVX2 static M load_matrix(const Amp* m) {
    M r;
    for (int e = 0; e < 4; ++e) {
      r.y[e] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(m + e));
      r.y_swap[e] = _mm256_permute_pd(r.y[e], 0x5);
    }
    return r;
  }
  KQ_AVX2 static V mul(V x, const M& m, int e) { return mul_form_a(x, m.y[e], m.y_swap[e]); }
  KQ_AVX2 static void single(Amp* s, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    if (stride == 1) {
      apply_1q_low_avx2(s, length, m);
    } else {
      apply_1q_avx2(s, length, stride, m);
    }
  }
};

/// Form B: each entry's real and imaginary part broadcast.
struct LanesB : LanesBase {
  struct M {
    __m256d re[4], im[4];
  };
  KQ_AVX2 static M load_matrix(const Amp* m) {
    M r;
    for (int e = 0; e < 4; ++e) {
      r.re[e] = _mm256_set1_pd(m[e].real());
      r.im[e] = _mm256_set1_pd(m[e].imag());
    }
    return r;
  }
  KQ_AVX2 static V mul(V x, const M& m, int e) { return mul_form_b(x, m.re[e], m.im[e]); }
  KQ_AVX2 static void single(Amp* s, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    if (stride == 1) {
      apply_1q_low_avx2_v2(s, length, m);
    } else {
      apply_1q_avx2_v2(s, length, stride, m);
    }
  }
};

}  // namespace

KQ_AVX2 void fused_sweeps_avx2(const RunMap<Amp>& from, const RunMap<Amp>& to, Amp* work, std::uint64_t length,
                               const std::uint64_t* strides, unsigned k, const Amp* matrices, bool v2,
                               const RunDiagonal<Amp>* pre, const RunDiagonal<Amp>* post) {
  // Both members of a stride-1 pair share a register: that qubit keeps its own sweep.
  const unsigned i0 = k > 0 && strides[0] == 1 ? 1 : 0;
  KQ_CHECK(pre == nullptr || (k >= 2 && pre_rides_on_sweeps(strides[0])), "pre diagonal before a stride of {}",
           strides[0]);
  KQ_CHECK(post == nullptr || (k >= 1 && post_rides_on_sweeps(strides[k - 1])), "post diagonal after a stride of {}",
           strides[k - 1]);
  if (v2) {
    fused_sweeps::grouped_sweeps<LanesB>(from, to, work, length, strides, i0, k, matrices, pre, post);
  } else {
    fused_sweeps::grouped_sweeps<LanesA>(from, to, work, length, strides, i0, k, matrices, pre, post);
  }
}

}  // namespace kq::simd
