#include "kq/ir/dm/dm_kernels_avx2.h"
#include "kq/ir/kernels/avx2_target.h"

#include <immintrin.h>

namespace kq::simd {
namespace {

#define KQ_DM_BODY KQ_AVX2_PLAIN __attribute__((always_inline)) inline

// A register holds two complex numbers (re, im, re, im); a coefficient pair holds the real
// parts (cr) and the imaginary parts (ci) of the two numbers it multiplies, each twice.

// Entry p in both halves.
KQ_DM_BODY __m256d both(const cplx* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); }

// Per half: (cr * x.re - ci * x.im, cr * x.im + ci * x.re), the portable product c * x with
// every product rounded on its own. With ci = -Im(c) it is x * conj(c) of the portable
// mul_conj: x.re * c.re - (-(x.im * c.im)) and x.im * c.re + (-(x.re * c.im)) round alike.
KQ_DM_BODY __m256d times(__m256d cr, __m256d ci, __m256d x) {
  return _mm256_addsub_pd(_mm256_mul_pd(cr, x), _mm256_mul_pd(ci, _mm256_permute_pd(x, 0b0101)));
}

KQ_DM_BODY __m256d plus(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }

KQ_DM_BODY void store_halves(cplx* lo, cplx* hi, __m256d v) {
  _mm_storeu_pd(reinterpret_cast<double*>(lo), _mm256_castpd256_pd128(v));
  _mm_storeu_pd(reinterpret_cast<double*>(hi), _mm256_extractf128_pd(v, 1));
}

// Coefficient pair of the rows (c0, c1): halves c0 and c1.
struct Pair {
  __m256d re, im;
};

KQ_DM_BODY Pair rows(cplx c0, cplx c1) {
  return {_mm256_setr_pd(c0.real(), c0.real(), c1.real(), c1.real()),
          _mm256_setr_pd(c0.imag(), c0.imag(), c1.imag(), c1.imag())};
}

// One coefficient c in both halves, as conj(c) for x * conj(c).
KQ_DM_BODY Pair conj_both(cplx c) { return {_mm256_set1_pd(c.real()), _mm256_set1_pd(-c.imag())}; }

KQ_DM_BODY __m256d times(const Pair& c, __m256d x) { return times(c.re, c.im, x); }

// y[i] = sum_j S[4i + j] x[j] for a 4x4 S, summed from the first term; halves are rows
// (0, 1) and (2, 3). `s[2 * h + j]` is the pair of rows (2h, 2h + 1) at column j.
KQ_DM_BODY void superop4(const Pair* s, const __m256d* x, __m256d* y) {
  for (int h = 0; h < 2; ++h) {
    __m256d acc = times(s[4 * h], x[0]);
    for (int j = 1; j < 4; ++j) acc = plus(acc, times(s[4 * h + j], x[j]));
    y[h] = acc;
  }
}

// The row pairs of a 4x4 S in the order superop4 reads them.
KQ_DM_BODY void superop4_pairs(const cplx* s, Pair* out) {
  for (int h = 0; h < 2; ++h)
    for (int j = 0; j < 4; ++j) out[4 * h + j] = rows(s[4 * (2 * h) + j], s[4 * (2 * h + 1) + j]);
}

// Calls body(base) for the bases of groups [g_begin, g_end) in order.
template <typename Body>
KQ_DM_BODY void each_base(const DmGroups& groups, std::uint64_t g_begin, std::uint64_t g_end, Body& body) {
  for (std::uint64_t g = g_begin; g < g_end;) {
    const std::uint64_t stop = groups.run_end(g, g_end);
    for (std::uint64_t base = groups.base(g), last = base + (stop - g); base < last; ++base) body(base);
    g = stop;
  }
}

// U rho U^dagger for a D x D U: T[i][l] = sum_k U[i][k] x[k][l] (halves: rows i = 2h,
// 2h + 1), then x'[i][j] = sum_k T[i][k] conj(U[j][k]) (same halves).
template <int D>
struct Unitary {
  static constexpr int H = D / 2;
  cplx* rho;
  const std::uint64_t* off;
  Pair left[H * D];   // left[h * D + k]: rows (2h, 2h + 1) of U at column k
  Pair right[D * D];  // right[j * D + k]: conj(U[j][k])

  KQ_AVX2_PLAIN Unitary(cplx* r, const std::uint64_t* o, const cplx* u) : rho(r), off(o) {
    for (int h = 0; h < H; ++h)
      for (int k = 0; k < D; ++k) left[h * D + k] = rows(u[D * (2 * h) + k], u[D * (2 * h + 1) + k]);
    for (int i = 0; i < D * D; ++i) right[i] = conj_both(u[i]);
  }

  KQ_AVX2_PLAIN __attribute__((always_inline)) void operator()(std::uint64_t base) {
    __m256d x[D * D];
    for (int i = 0; i < D * D; ++i) x[i] = both(rho + (base | off[i]));
    __m256d t[D * H];  // t[l * H + h]
    for (int l = 0; l < D; ++l)
      for (int h = 0; h < H; ++h) {
        __m256d acc = times(left[h * D], x[l]);
        for (int k = 1; k < D; ++k) acc = plus(acc, times(left[h * D + k], x[D * k + l]));
        t[l * H + h] = acc;
      }
    for (int j = 0; j < D; ++j)
      for (int h = 0; h < H; ++h) {
        __m256d acc = times(right[j * D], t[h]);
        for (int k = 1; k < D; ++k) acc = plus(acc, times(right[j * D + k], t[k * H + h]));
        store_halves(rho + (base | off[D * (2 * h) + j]), rho + (base | off[D * (2 * h + 1) + j]), acc);
      }
  }
};

struct Superop1q {
  cplx* rho;
  const std::uint64_t* off;
  Pair s[8];

  KQ_AVX2_PLAIN Superop1q(cplx* r, const std::uint64_t* o, const cplx* m) : rho(r), off(o) {
    superop4_pairs(m, s);
  }

  KQ_AVX2_PLAIN __attribute__((always_inline)) void operator()(std::uint64_t base) {
    __m256d x[4];
    for (int i = 0; i < 4; ++i) x[i] = both(rho + (base | off[i]));
    __m256d y[2];
    superop4(s, x, y);
    store_halves(rho + (base | off[0]), rho + (base | off[1]), y[0]);
    store_halves(rho + (base | off[2]), rho + (base | off[3]), y[1]);
  }
};

// The 16-entry block is indexed 4k + l with the first qubit the high bit of k and l. S1
// works on the subsets {b, b + 2, b + 8, b + 10} (b = 0, 1, 4, 5), S2 on {b, b + 1, b + 4,
// b + 5} (b = 0, 2, 8, 10), as in the portable body.
struct SuperopPair {
  cplx* rho;
  const std::uint64_t* off;
  Pair s1[8];
  Pair s2[8];

  KQ_AVX2_PLAIN SuperopPair(cplx* r, const std::uint64_t* o, const cplx* m1, const cplx* m2)
      : rho(r), off(o) {
    superop4_pairs(m1, s1);
    superop4_pairs(m2, s2);
  }

  KQ_AVX2_PLAIN __attribute__((always_inline)) void operator()(std::uint64_t base) {
    alignas(32) cplx block[16];
    for (int b : {0, 1, 4, 5}) {
      const int idx[4] = {b, b + 2, b + 8, b + 10};
      __m256d x[4];
      for (int i = 0; i < 4; ++i) x[i] = both(rho + (base | off[idx[i]]));
      __m256d y[2];
      superop4(s1, x, y);
      store_halves(block + idx[0], block + idx[1], y[0]);
      store_halves(block + idx[2], block + idx[3], y[1]);
    }
    for (int b : {0, 2, 8, 10}) {
      const int idx[4] = {b, b + 1, b + 4, b + 5};
      __m256d x[4];
      for (int i = 0; i < 4; ++i) x[i] = both(block + idx[i]);
      __m256d y[2];
      superop4(s2, x, y);
      store_halves(rho + (base | off[idx[0]]), rho + (base | off[idx[1]]), y[0]);
      store_halves(rho + (base | off[idx[2]]), rho + (base | off[idx[3]]), y[1]);
    }
  }
};

}  // namespace

KQ_AVX2_PLAIN void dm_apply_1q_unitary_avx2(cplx* rho, const DmGroups& groups,
                                                      const std::array<std::uint64_t, 4>& offsets, const cplx* u,
                                                      std::uint64_t g_begin, std::uint64_t g_end) {
  Unitary<2> body(rho, offsets.data(), u);
  each_base(groups, g_begin, g_end, body);
}

KQ_AVX2_PLAIN void dm_apply_2q_unitary_avx2(cplx* rho, const DmGroups& groups,
                                                      const std::array<std::uint64_t, 16>& offsets, const cplx* u,
                                                      std::uint64_t g_begin, std::uint64_t g_end) {
  Unitary<4> body(rho, offsets.data(), u);
  each_base(groups, g_begin, g_end, body);
}

KQ_AVX2_PLAIN void dm_apply_1q_superop_avx2(cplx* rho, const DmGroups& groups,
                                                      const std::array<std::uint64_t, 4>& offsets, const cplx* s,
                                                      std::uint64_t g_begin, std::uint64_t g_end) {
  Superop1q body(rho, offsets.data(), s);
  each_base(groups, g_begin, g_end, body);
}

KQ_AVX2_PLAIN void dm_apply_1q_superop_pair_avx2(cplx* rho, const DmGroups& groups,
                                                           const std::array<std::uint64_t, 16>& offsets,
                                                           const cplx* s1, const cplx* s2, std::uint64_t g_begin,
                                                           std::uint64_t g_end) {
  SuperopPair body(rho, offsets.data(), s1, s2);
  each_base(groups, g_begin, g_end, body);
}

#undef KQ_AVX2

}  // namespace kq::simd
