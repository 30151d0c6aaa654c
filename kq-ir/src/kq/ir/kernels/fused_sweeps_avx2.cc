// The register lanes of the register-blocked fused sweeps, written once over the register
// shapes: two double- or four single-precision amplitudes per 256-bit register, the matrix
// entries held as the version-1 or version-2 pair kernels hold them.
#include "kq/ir/kernels/fused_sweeps_avx2.h"

#include <complex>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/fused_sweeps.h"
#include "kq/ir/kernels/pair_kernels.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {
namespace {

template <typename A>
struct LanesBase {
  using S = typename Registers<A>::Wide;
  using Amp = A;
  using V = typename S::V;
  static constexpr std::uint64_t W = S::L;
  KQ_AVX2 static V load(const Amp* p) { return S::load(p); }
  KQ_AVX2 static void store(Amp* p, V v) { S::store(p, v); }
  KQ_AVX2 static V add(V a, V b) { return S::add(a, b); }
  /// x times the factors y, in the rounding of the riding diagonals.
  KQ_AVX2 static V diagonal(V x, V y) {
    if constexpr (kPlainRidingDiagonals<Amp>) {
      return mul_plain_v<S>(x, y);
    } else {
      return mul_form_a(x, y, S::exchange(y));
    }
  }
  /// x times the diagonal entry *e.
  KQ_AVX2 static V scale(V x, const Amp* e) { return diagonal(x, S::entry(e)); }
  /// x times the W entries at e.
  KQ_AVX2 static V scale_by(V x, const Amp* e) { return diagonal(x, load(e)); }
};

/// Form A: each entry in every amplitude slot and its (im, re) copy.
template <typename A>
struct LanesA : LanesBase<A> {
  using typename LanesBase<A>::S;
  using typename LanesBase<A>::V;
  struct M {
    V y[4], y_swap[4];
  };
  KQ_AVX2 static M load_matrix(const A* m) {
    M r;
    for (int e = 0; e < 4; ++e) {
      r.y[e] = S::entry(m + e);
      r.y_swap[e] = S::exchange(r.y[e]);
    }
    return r;
  }
  KQ_AVX2 static V mul(V x, const M& m, int e) { return mul_form_a(x, m.y[e], m.y_swap[e]); }
  KQ_AVX2 static void single(A* s, std::uint64_t length, std::uint64_t stride, const A* m) {
    if (stride == 1) {
      apply_1q_low_avx2(s, length, m);
    } else {
      apply_1q_avx2(s, length, stride, m);
    }
  }
};

/// Form B: each entry's real and imaginary part broadcast.
template <typename A>
struct LanesB : LanesBase<A> {
  using typename LanesBase<A>::S;
  using typename LanesBase<A>::V;
  struct M {
    V re[4], im[4];
  };
  KQ_AVX2 static M load_matrix(const A* m) {
    using Real = typename A::value_type;
    M r;
    for (int e = 0; e < 4; ++e) {
      r.re[e] = S::splat(reinterpret_cast<const Real*>(m + e));
      r.im[e] = S::splat(reinterpret_cast<const Real*>(m + e) + 1);
    }
    return r;
  }
  KQ_AVX2 static V mul(V x, const M& m, int e) { return mul_form_b(x, m.re[e], m.im[e]); }
  KQ_AVX2 static void single(A* s, std::uint64_t length, std::uint64_t stride, const A* m) {
    if (stride == 1) {
      apply_1q_low_avx2_v2(s, length, m);
    } else {
      apply_1q_avx2_v2(s, length, stride, m);
    }
  }
};

}  // namespace

template <Amplitude Amp>
KQ_AVX2 void fused_sweeps_avx2(const RunMap<Amp>& from, const RunMap<Amp>& to, Amp* work, std::uint64_t length,
                               const std::uint64_t* strides, unsigned k, const Amp* matrices, bool v2,
                               const RunDiagonal<Amp>* pre, const RunDiagonal<Amp>* post) {
  constexpr std::uint64_t W = kRegisterWidth<Amp>;
  KQ_CHECK(pre == nullptr || (k >= 2 && pre_rides_on_sweeps<Amp>(strides[0])), "pre diagonal before a stride of {}",
           strides[0]);
  KQ_CHECK(post == nullptr || (k >= 1 && post_rides_on_sweeps<Amp>(strides[k - 1]) &&
                               (std::uint64_t{1} << post->bits) >= W),
           "post diagonal after a stride of {}", strides[k - 1]);
  // Qubits whose pairs share a register keep their own sweep through the pair kernels.
  unsigned i0 = 0;
  while (i0 < k && strides[i0] < W) ++i0;
  if (v2) {
    fused_sweeps::grouped_sweeps<LanesB<Amp>>(from, to, work, length, strides, i0, k, matrices, pre, post);
  } else {
    fused_sweeps::grouped_sweeps<LanesA<Amp>>(from, to, work, length, strides, i0, k, matrices, pre, post);
  }
}

template <Amplitude Amp>
KQ_AVX2 void multiply_plain_by_table_avx2(Amp* buffer, std::uint64_t length, const Amp* table, std::uint64_t period) {
  using S = typename Registers<Amp>::Wide;
  const std::uint64_t mask = period - 1;
  for (std::uint64_t x = 0; x < length; x += S::L) {
    S::store(buffer + x, mul_plain_v<S>(S::load(buffer + x), S::load(table + (x & mask))));
  }
}

#define KQ_FUSED_SWEEPS(Amp)                                                                                          \
  template void fused_sweeps_avx2(const RunMap<Amp>&, const RunMap<Amp>&, Amp*, std::uint64_t, const std::uint64_t*, \
                                  unsigned, const Amp*, bool, const RunDiagonal<Amp>*, const RunDiagonal<Amp>*);      \
  template void multiply_plain_by_table_avx2(Amp*, std::uint64_t, const Amp*, std::uint64_t);
KQ_FUSED_SWEEPS(std::complex<double>)
KQ_FUSED_SWEEPS(std::complex<float>)
#undef KQ_FUSED_SWEEPS

}  // namespace kq::simd
