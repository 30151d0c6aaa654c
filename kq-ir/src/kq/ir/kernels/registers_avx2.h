#pragma once
// The AVX2 register shapes shared by every vector kernel, one per amplitude type and width,
// with the same small interface, so that a kernel is written once over the shape: load,
// store, multiply, add, add-subtract, exchange of real and imaginary parts, broadcasts of a
// real and of an amplitude, and the real or imaginary part duplicated per amplitude. Include
// only from files whose functions are compiled for AVX2+FMA (KQ_AVX2).
#include <immintrin.h>

#include <complex>
#include <cstdint>

#include "kq/ir/kernels/avx2_target.h"

namespace kq::simd {

/// Two double-precision amplitudes per 256-bit register.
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
  /// The amplitude *e in every slot.
  KQ_AVX2 static V entry(const Amp* e) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(e)); }
  /// Each amplitude's real part in both of its lanes.
  KQ_AVX2 static V dup_re(V a) { return _mm256_movedup_pd(a); }
  /// Each amplitude's imaginary part in both of its lanes.
  KQ_AVX2 static V dup_im(V a) { return _mm256_permute_pd(a, 0xF); }
  /// Neighbouring amplitudes (2k, 2k + 1) exchanged.
  KQ_AVX2 static V swap_pairs(V a) { return _mm256_permute2f128_pd(a, a, 0x01); }
};

/// One double-precision amplitude per 128-bit register.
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

/// Four single-precision amplitudes per 256-bit register.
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
  KQ_AVX2 static V entry(const Amp* e) {
    return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(e)));
  }
  KQ_AVX2 static V dup_re(V a) { return _mm256_moveldup_ps(a); }
  KQ_AVX2 static V dup_im(V a) { return _mm256_movehdup_ps(a); }
  KQ_AVX2 static V swap_pairs(V a) { return _mm256_permute_ps(a, 0x4E); }
};

/// Two single-precision amplitudes per 128-bit register.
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
  KQ_AVX2 static V entry(const Amp* e) { return _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(e))); }
  KQ_AVX2 static V dup_re(V a) { return _mm_moveldup_ps(a); }
  KQ_AVX2 static V dup_im(V a) { return _mm_movehdup_ps(a); }
};

/// One single-precision amplitude in the low half of a 128-bit register.
struct F64 : F128 {
  static constexpr std::uint64_t L = 1;
  KQ_AVX2 static V load(const Amp* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
  KQ_AVX2 static void store(Amp* p, V v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }
};

/// The widest register of an amplitude type, and the next narrower one that still holds
/// whole pairs of amplitudes at stride 2 and more (void when the widest holds two or fewer).
template <typename Amp>
struct Registers;
template <>
struct Registers<std::complex<double>> {
  using Wide = D256;
  using Half = void;
};
template <>
struct Registers<std::complex<float>> {
  using Wide = F256;
  using Half = F128;
};

}  // namespace kq::simd
