// AVX2 bodies of the one-pass adjoint steps. The pair updates repeat the pair kernels'
// fused forms operation for operation (form A: version 1, form B: version 2), so each
// amplitude rounds as it does there; overlap terms are formed with separate products and
// one subtraction, and added one by one in index order, as the portable overlap adds them.
#include <immintrin.h>

#include <algorithm>

#include "kq/ir/adjoint/pair_steps.h"
#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/dense_gate.h"

namespace kq::adjoint::pair_avx2 {
namespace {

// Exact plain products: without fma in the target no product can be fused into a sum.

// Amplitudes whose overlap terms are gathered before they are added; blocks of up to this
// many amplitudes are summed tile by tile, longer ones keep their second halves in the
// caller's scratch until the first halves are added.
constexpr std::uint64_t kTile = 2048;

template <bool B>
struct Mat {
  __m256d p[4];  // form A: the entry (re, im, re, im); form B: its real part in every lane
  __m256d s[4];  // form A: the entry swapped; form B: its imaginary part in every lane
};

template <bool B>
KQ_AVX2 inline Mat<B> load_mat(const Amp* m) {
  Mat<B> r;
  for (int e = 0; e < 4; ++e) {
    if constexpr (B) {
      r.p[e] = _mm256_set1_pd(m[e].real());
      r.s[e] = _mm256_set1_pd(m[e].imag());
    } else {
      r.p[e] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(m + e));
      r.s[e] = _mm256_permute_pd(r.p[e], 0x5);
    }
  }
  return r;
}

template <bool B>
KQ_AVX2 inline __m256d mul(__m256d x, const Mat<B>& m, int e) {
  if constexpr (B) {
    return simd::mul_form_b(x, m.p[e], m.s[e]);
  } else {
    return simd::mul_form_a(x, m.p[e], m.s[e]);
  }
}

// a' = m00 a + m01 b, b' = m10 a + m11 b on two pairs.
template <bool B>
KQ_AVX2 inline void pairs(__m256d& a, __m256d& b, const Mat<B>& m) {
  const __m256d na = _mm256_add_pd(mul(a, m, 0), mul(b, m, 1));
  const __m256d nb = _mm256_add_pd(mul(a, m, 2), mul(b, m, 3));
  a = na;
  b = nb;
}

// Moves without arithmetic, for both targets (a helper is inlined only into a function
// whose target includes its own).
KQ_AVX2_PLAIN inline __m256d load2(const Amp* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
KQ_AVX2_PLAIN inline void store2(Amp* p, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
KQ_AVX2_PLAIN inline void stream2(Amp* p, __m256d v) { _mm256_stream_pd(reinterpret_cast<double*>(p), v); }

// Amplitudes (a0, b0) and (a1, b1) of two stride-1 pairs as first members (a0, a1) and
// second members (b0, b1), as the pair kernels split them.
KQ_AVX2_PLAIN inline void split(__m256d lo, __m256d hi, __m256d& a, __m256d& b) {
  a = _mm256_permute2f128_pd(lo, hi, 0x20);
  b = _mm256_permute2f128_pd(lo, hi, 0x31);
}

// Im conj(x) y = xr yi - xi yr for two first members (phi pa, partner value y_top) and two
// second members (pb, y_bot), given swap(y) per amplitude: [t0, u0, t1, u1].
KQ_AVX2 inline __m256d overlap_terms(__m256d pa, __m256d ys_top, __m256d pb, __m256d ys_bot) {
  return _mm256_hsub_pd(_mm256_mul_pd(pa, ys_top), _mm256_mul_pd(pb, ys_bot));
}

// The overlap terms of generator `Code` for first members (phi pa, psi_g ga) and second
// members (pb, gb) of two pairs: X pairs each member with its partner, Y with -i / +i times
// it, Z with itself (second members subtracted).
template <int Code>
KQ_AVX2 inline __m256d generator_terms(__m256d pa, __m256d pb, __m256d ga, __m256d gb) {
  const __m256d neg_re = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  const __m256d neg_im = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
  if constexpr (Code == 1) {
    return overlap_terms(pa, _mm256_permute_pd(gb, 0x5), pb, _mm256_permute_pd(ga, 0x5));
  } else if constexpr (Code == 2) {
    // -i (r, i) = (i, -r), swapped (-r, i); +i (r, i) = (-i, r), swapped (r, -i).
    return overlap_terms(pa, _mm256_xor_pd(gb, neg_re), pb, _mm256_xor_pd(ga, neg_im));
  } else {
    // sum -= t is sum + (-t) exactly.
    return _mm256_xor_pd(overlap_terms(pa, _mm256_permute_pd(ga, 0x5), pb, _mm256_permute_pd(gb, 0x5)), neg_im);
  }
}

// One step on two pairs whose first members are at `lo` and second members at `hi` of each
// array (stride >= 2): returns the overlap terms [t_j, u_j, t_j+1, u_j+1].
template <int Code, bool B, bool Recompute>
KQ_AVX2 inline __m256d back_two_pairs(const BackPairStep& s, std::uint64_t lo, std::uint64_t hi, const Mat<B>& inv,
                                      const Mat<B>& fwd) {
  __m256d ga, gb;
  if constexpr (Recompute) {
    __m256d a = load2(s.psi + lo), b = load2(s.psi + hi);
    pairs(a, b, inv);
    store2(s.psi + lo, a);
    store2(s.psi + hi, b);
    ga = a;
    gb = b;
    pairs(ga, gb, fwd);
  } else {
    ga = load2(s.stored + lo);
    gb = load2(s.stored + hi);
  }
  __m256d pa = load2(s.phi + lo), pb = load2(s.phi + hi);
  const __m256d terms = generator_terms<Code>(pa, pb, ga, gb);
  pairs(pa, pb, inv);
  store2(s.phi + lo, pa);
  store2(s.phi + hi, pb);
  return terms;
}

// Stride 1: amplitudes i..i+3 hold pairs (i, i+1) and (i+2, i+3), split as the pair
// kernels split them; the terms come back in index order.
template <int Code, bool B, bool Recompute>
KQ_AVX2 inline __m256d back_four_low(const BackPairStep& s, std::uint64_t i, const Mat<B>& inv, const Mat<B>& fwd) {
  __m256d ga, gb;
  if constexpr (Recompute) {
    __m256d a, b;
    split(load2(s.psi + i), load2(s.psi + i + 2), a, b);
    pairs(a, b, inv);
    store2(s.psi + i, _mm256_permute2f128_pd(a, b, 0x20));
    store2(s.psi + i + 2, _mm256_permute2f128_pd(a, b, 0x31));
    ga = a;
    gb = b;
    pairs(ga, gb, fwd);
  } else {
    split(load2(s.stored + i), load2(s.stored + i + 2), ga, gb);
  }
  __m256d pa, pb;
  split(load2(s.phi + i), load2(s.phi + i + 2), pa, pb);
  const __m256d terms = generator_terms<Code>(pa, pb, ga, gb);
  pairs(pa, pb, inv);
  store2(s.phi + i, _mm256_permute2f128_pd(pa, pb, 0x20));
  store2(s.phi + i + 2, _mm256_permute2f128_pd(pa, pb, 0x31));
  return terms;
}

// Terms of the previous tile still to be added. They are added one by one, in index order
// (the portable overlap's order), a few per step of the next tile, so that the chain of
// dependent additions runs beside that tile's loads and products instead of after them.
struct Backlog {
  const double* terms = nullptr;
  std::uint64_t pos = 0, count = 0;
};

KQ_AVX2 inline void add_four(double& sum, Backlog& b) {
  if (b.pos + 4 <= b.count) {
    sum += b.terms[b.pos];
    sum += b.terms[b.pos + 1];
    sum += b.terms[b.pos + 2];
    sum += b.terms[b.pos + 3];
    b.pos += 4;
  }
}

KQ_AVX2 inline void add_rest(double& sum, Backlog& b) {
  for (; b.pos < b.count; ++b.pos) sum += b.terms[b.pos];
}

template <int Code, bool B, bool Recompute>
KQ_AVX2 double back_span(const BackPairStep& s, std::uint64_t start, std::uint64_t end) {
  const Mat<B> inv = load_mat<B>(s.inverse);
  const Mat<B> fwd = load_mat<B>(Recompute ? s.forward : s.inverse);
  const std::uint64_t d = std::uint64_t{1} << s.q;
  alignas(32) double buf[2][kTile];
  int cur = 0;
  Backlog backlog;
  double sum = 0.0;
  // Tile `out` of `count` terms is complete: finish the previous one and queue it.
  auto queue = [&](const double* out, std::uint64_t count) {
    add_rest(sum, backlog);
    backlog = Backlog{out, 0, count};
    cur ^= 1;
  };
  if (d == 1) {
    for (std::uint64_t tile = start; tile < end; tile += kTile) {
      const std::uint64_t count = std::min(kTile, end - tile);
      double* out = buf[cur];
      for (std::uint64_t i = 0; i < count; i += 4) {
        _mm256_store_pd(out + i, back_four_low<Code, B, Recompute>(s, tile + i, inv, fwd));
        add_four(sum, backlog);
      }
      queue(out, count);
    }
  } else if (2 * d <= kTile) {
    // Whole blocks per tile: first halves then second halves is index order.
    for (std::uint64_t tile = start; tile < end; tile += kTile) {
      const std::uint64_t count = std::min(kTile, end - tile);
      double* out = buf[cur];
      for (std::uint64_t base = 0; base < count; base += 2 * d) {
        for (std::uint64_t j = 0; j < d; j += 2) {
          const __m256d t = _mm256_permute4x64_pd(
              back_two_pairs<Code, B, Recompute>(s, tile + base + j, tile + base + d + j, inv, fwd), 0xD8);
          _mm_store_pd(out + base + j, _mm256_castpd256_pd128(t));
          _mm_store_pd(out + base + d + j, _mm256_extractf128_pd(t, 1));
          add_four(sum, backlog);
        }
      }
      queue(out, count);
    }
  } else {
    // Long blocks: the second half's terms wait in the scratch until the first half's are
    // all added.
    for (std::uint64_t base = start; base < end; base += 2 * d) {
      double* bottom = s.bottom + base / 2;
      for (std::uint64_t j0 = 0; j0 < d; j0 += kTile) {
        double* out = buf[cur];
        for (std::uint64_t j = j0; j < j0 + kTile; j += 2) {
          const __m256d t =
              _mm256_permute4x64_pd(back_two_pairs<Code, B, Recompute>(s, base + j, base + d + j, inv, fwd), 0xD8);
          _mm_store_pd(out + (j - j0), _mm256_castpd256_pd128(t));
          _mm_storeu_pd(bottom + j, _mm256_extractf128_pd(t, 1));
          add_four(sum, backlog);
        }
        queue(out, kTile);
      }
      queue(bottom, d);
    }
  }
  add_rest(sum, backlog);
  return sum;
}

template <bool B, bool Recompute>
double back_span_code(const BackPairStep& s, std::uint64_t start, std::uint64_t end) {
  switch (s.code) {
    case 1: return back_span<1, B, Recompute>(s, start, end);
    case 2: return back_span<2, B, Recompute>(s, start, end);
    default: return back_span<3, B, Recompute>(s, start, end);
  }
}

template <bool B>
KQ_AVX2 void forward_copy_span(Amp* psi, Amp* copy, const Amp* m, std::uint64_t q, std::uint64_t start,
                               std::uint64_t end) {
  const Mat<B> mat = load_mat<B>(m);
  const std::uint64_t d = std::uint64_t{1} << q;
  if (d == 1) {
    for (std::uint64_t i = start; i < end; i += 4) {
      __m256d a, b;
      split(load2(psi + i), load2(psi + i + 2), a, b);
      pairs(a, b, mat);
      const __m256d x = _mm256_permute2f128_pd(a, b, 0x20), y = _mm256_permute2f128_pd(a, b, 0x31);
      store2(psi + i, x);
      store2(psi + i + 2, y);
      stream2(copy + i, x);
      stream2(copy + i + 2, y);
    }
  } else {
    for (std::uint64_t base = start; base < end; base += 2 * d) {
      for (std::uint64_t j = base; j < base + d; j += 2) {
        __m256d a = load2(psi + j), b = load2(psi + j + d);
        pairs(a, b, mat);
        store2(psi + j, a);
        store2(psi + j + d, b);
        stream2(copy + j, a);
        stream2(copy + j + d, b);
      }
    }
  }
  _mm_sfence();
}

KQ_AVX2_PLAIN inline __m256d mul_plain2(__m256d e_re, __m256d e_im, __m256d x) {
  // (er xr - ei xi, er xi + ei xr): mul_plain(e, x) on two amplitudes.
  return _mm256_addsub_pd(_mm256_mul_pd(e_re, x), _mm256_mul_pd(e_im, _mm256_permute_pd(x, 0x5)));
}

}  // namespace

double back_pair_span_avx2(const BackPairStep& step, std::uint64_t start, std::uint64_t end, bool form_b) {
  const bool recompute = step.stored == nullptr;
  if (form_b) {
    return recompute ? back_span_code<true, true>(step, start, end) : back_span_code<true, false>(step, start, end);
  }
  return recompute ? back_span_code<false, true>(step, start, end) : back_span_code<false, false>(step, start, end);
}

void forward_pair_copy_span_avx2(Amp* psi, Amp* copy, const Amp* m, std::uint64_t q, std::uint64_t start,
                                 std::uint64_t end, bool form_b) {
  if (form_b) {
    forward_copy_span<true>(psi, copy, m, q, start, end);
  } else {
    forward_copy_span<false>(psi, copy, m, q, start, end);
  }
}

KQ_AVX2_PLAIN void monomial_groups_avx2(Amp* state, std::uint64_t q0, std::uint64_t q1, const std::uint8_t* cols,
                                         const Amp* entries, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t lo = std::min(q0, q1), hi = std::max(q0, q1);
  const std::uint64_t m0 = std::uint64_t{1} << q0, m1 = std::uint64_t{1} << q1;
  const std::uint8_t c[4] = {cols[0], cols[1], cols[2], cols[3]};
  __m256d e_re[4], e_im[4];
  for (int r = 0; r < 4; ++r) {
    e_re[r] = _mm256_set1_pd(entries[r].real());
    e_im[r] = _mm256_set1_pd(entries[r].imag());
  }
  const std::uint64_t off[4] = {0, m1, m0, m0 + m1};
  auto one_group = [&](std::uint64_t i) {
    const std::uint64_t base = kq::detail::insert_zero(kq::detail::insert_zero(i, lo), hi);
    const Amp a[4] = {state[base], state[base + off[1]], state[base + off[2]], state[base + off[3]]};
    for (int r = 0; r < 4; ++r) state[base + off[r]] = simd::mul_plain_tail(entries[r], a[c[r]]);
  };
  std::uint64_t i = first;
  if (i < last && (i & 1) != 0) one_group(i++);
  // lo >= 1: groups 2k and 2k + 1 sit side by side.
  for (; i + 2 <= last; i += 2) {
    const std::uint64_t base = kq::detail::insert_zero(kq::detail::insert_zero(i, lo), hi);
    const __m256d a[4] = {load2(state + base), load2(state + base + off[1]), load2(state + base + off[2]),
                          load2(state + base + off[3])};
    for (int r = 0; r < 4; ++r) store2(state + base + off[r], mul_plain2(e_re[r], e_im[r], a[c[r]]));
  }
  if (i < last) one_group(i);
}

}  // namespace kq::adjoint::pair_avx2
