// AVX2 dense gate products: the plain form on several groups per register. Every product
// is two rounded multiplies joined by one add-subtract (re*re - im*im in the real lane,
// im*re + re*im in the imaginary lane: the same rounded terms as the portable form, summed
// in the commuted order, which rounds identically), and the rows are summed in the
// portable order. No fma anywhere.
#include "kq/ir/kernels/dense_gate_avx2.h"

#include <immintrin.h>

#include <algorithm>

#include "kq/ir/kernels/dense_gate.h"

namespace kq::simd {
namespace {

#define KQ_AVX2 __attribute__((target("avx2,fma")))

// Register shapes: L groups per register; each shape loads, stores, multiplies, adds,
// add-subtracts, exchanges real and imaginary parts, and broadcasts a real.
struct D256 {
  using Amp = std::complex<double>;
  using Real = double;
  using V = __m256d;
  static constexpr std::uint64_t L = 2;
  KQ_AVX2 static V load(const Amp* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
  KQ_AVX2 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  KQ_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
  KQ_AVX2 static V addsub(V a, V b) { return _mm256_addsub_pd(a, b); }
  KQ_AVX2 static V exchange(V a) { return _mm256_permute_pd(a, 0x5); }
  KQ_AVX2 static V splat(const Real* x) { return _mm256_broadcast_sd(x); }
  KQ_AVX2 static V zero() { return _mm256_setzero_pd(); }
};

struct D128 {
  using Amp = std::complex<double>;
  using Real = double;
  using V = __m128d;
  static constexpr std::uint64_t L = 1;
  KQ_AVX2 static V load(const Amp* p) { return _mm_loadu_pd(reinterpret_cast<const double*>(p)); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm_storeu_pd(reinterpret_cast<double*>(p), v); }
  KQ_AVX2 static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  KQ_AVX2 static V add(V a, V b) { return _mm_add_pd(a, b); }
  KQ_AVX2 static V addsub(V a, V b) { return _mm_addsub_pd(a, b); }
  KQ_AVX2 static V exchange(V a) { return _mm_permute_pd(a, 0x1); }
  KQ_AVX2 static V splat(const Real* x) { return _mm_set1_pd(*x); }
  KQ_AVX2 static V zero() { return _mm_setzero_pd(); }
};

struct F256 {
  using Amp = std::complex<float>;
  using Real = float;
  using V = __m256;
  static constexpr std::uint64_t L = 4;
  KQ_AVX2 static V load(const Amp* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
  KQ_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  KQ_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
  KQ_AVX2 static V addsub(V a, V b) { return _mm256_addsub_ps(a, b); }
  KQ_AVX2 static V exchange(V a) { return _mm256_permute_ps(a, 0xB1); }
  KQ_AVX2 static V splat(const Real* x) { return _mm256_broadcast_ss(x); }
  KQ_AVX2 static V zero() { return _mm256_setzero_ps(); }
};

struct F128 {
  using Amp = std::complex<float>;
  using Real = float;
  using V = __m128;
  static constexpr std::uint64_t L = 2;
  KQ_AVX2 static V load(const Amp* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }
  KQ_AVX2 static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  KQ_AVX2 static V add(V a, V b) { return _mm_add_ps(a, b); }
  KQ_AVX2 static V addsub(V a, V b) { return _mm_addsub_ps(a, b); }
  KQ_AVX2 static V exchange(V a) { return _mm_permute_ps(a, 0xB1); }
  KQ_AVX2 static V splat(const Real* x) { return _mm_broadcast_ss(x); }
  KQ_AVX2 static V zero() { return _mm_setzero_ps(); }
};

// One single-precision amplitude in the low half of a 128-bit register.
struct F64 : F128 {
  static constexpr std::uint64_t L = 1;
  KQ_AVX2 static V load(const Amp* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }
};

// The matrix as separate real and imaginary parts, row-major.
template <typename Real, unsigned Dim>
struct SplitRows {
  Real re[Dim * Dim];
  Real im[Dim * Dim];
};

/// The plain product of matrix entry (*re, *im) with amplitudes `a` (`x` = `a` with real and
/// imaginary parts exchanged).
template <typename S>
KQ_AVX2 inline typename S::V product(typename S::V a, typename S::V x, const typename S::Real* re,
                                     const typename S::Real* im) {
  return S::addsub(S::mul(a, S::splat(re)), S::mul(x, S::splat(im)));
}

/// L consecutive groups starting at `at`: all members read, then every row summed in order.
template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline void step(typename S::Amp* at, const std::uint64_t* offset,
                         const SplitRows<typename S::Real, Dim>& m) {
  using V = typename S::V;
  V a[Dim], x[Dim];
  for (unsigned c = 0; c < Dim; ++c) {
    a[c] = S::load(at + offset[c]);
    x[c] = S::exchange(a[c]);
  }
  for (unsigned j = 0; j < Dim; ++j) {
    const typename S::Real* re = m.re + j * Dim;
    const typename S::Real* im = m.im + j * Dim;
    V acc = product<S>(a[0], x[0], re, im);
    if constexpr (FromZero) acc = S::add(S::zero(), acc);
    for (unsigned c = 1; c < Dim; ++c) acc = S::add(acc, product<S>(a[c], x[c], re + c, im + c));
    S::store(at + offset[j], acc);
  }
}

template <typename S, unsigned Dim, bool FromZero>
KQ_AVX2 inline std::uint64_t sweep(typename S::Amp* at, std::uint64_t k, std::uint64_t n, const std::uint64_t* offset,
                                   const SplitRows<typename S::Real, Dim>& m) {
  for (; k + S::L <= n; k += S::L) step<S, Dim, FromZero>(at + k, offset, m);
  return k;
}

/// Groups [first, last) in contiguous segments: inside a run of 2^(lowest qubit) groups the
/// bases are consecutive, so each segment is swept with the widest shape first and its
/// remainder with narrower ones.
template <unsigned Dim, bool FromZero, typename... Shapes, typename Amp>
KQ_AVX2 void run_segments(Amp* amps, const DenseGroups<Amp>& gate, std::uint64_t first, std::uint64_t last) {
  using Real = typename Amp::value_type;
  SplitRows<Real, Dim> m;
  for (unsigned e = 0; e < Dim * Dim; ++e) {
    m.re[e] = gate.rows[e].real();
    m.im[e] = gate.rows[e].imag();
  }
  std::uint64_t offset[Dim];
  std::copy(gate.offset, gate.offset + Dim, offset);
  const std::uint64_t run = std::uint64_t{1} << gate.sorted[0];
  for (std::uint64_t i = first; i < last;) {
    const std::uint64_t end = std::min(last, (i | (run - 1)) + 1);
    std::uint64_t base = i;
    for (std::uint64_t s = 0; s < gate.k; ++s) base = detail::insert_zero(base, gate.sorted[s]);
    Amp* at = amps + base;
    const std::uint64_t n = end - i;
    std::uint64_t k = 0;
    ((k = sweep<Shapes, Dim, FromZero>(at, k, n, offset, m)), ...);
    i = end;
  }
}

template <typename... Shapes, typename Amp>
KQ_AVX2 void dispatch(Amp* amps, const DenseGroups<Amp>& gate, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t dim = std::uint64_t{1} << gate.k;
  if (dim == 4) {
    if (gate.from_zero) {
      run_segments<4, true, Shapes...>(amps, gate, first, last);
    } else {
      run_segments<4, false, Shapes...>(amps, gate, first, last);
    }
  } else if (dim == 8) {
    if (gate.from_zero) {
      run_segments<8, true, Shapes...>(amps, gate, first, last);
    } else {
      run_segments<8, false, Shapes...>(amps, gate, first, last);
    }
  } else if (gate.from_zero) {
    run_segments<16, true, Shapes...>(amps, gate, first, last);
  } else {
    run_segments<16, false, Shapes...>(amps, gate, first, last);
  }
}

}  // namespace

KQ_AVX2 void dense_groups_avx2(std::complex<double>* amps, const DenseGroups<std::complex<double>>& gate,
                               std::uint64_t first, std::uint64_t last) {
  dispatch<D256, D128>(amps, gate, first, last);
}

KQ_AVX2 void dense_groups_avx2(std::complex<float>* amps, const DenseGroups<std::complex<float>>& gate,
                               std::uint64_t first, std::uint64_t last) {
  dispatch<F256, F128, F64>(amps, gate, first, last);
}

}  // namespace kq::simd
