// AVX2+FMA forms of the phase-polynomial walks.
//
// Double precision: the walk is one dependent chain per chunk, so there is nothing to spread
// over vector lanes; what the target buys is the fma of the compensated update as a single
// instruction instead of a library call. fma is correctly rounded either way, so the results
// equal the portable ones bit for bit.
//
// Single precision: the walk restarts from the exact phase at every 256th step, so a chunk
// falls into segments of 256 steps that do not depend on each other; segment s visits
// i = 256 s + j, whose Gray codes gray(256 s) ^ gray(j) fill one aligned block of 256
// amplitudes. Eight segments advance side by side, one per lane: every lane runs the
// portable compensated update (rounded products, their exact errors by fma, the same sums in
// the same order), so each phasor has the portable bits. The phasors are written to a
// per-segment buffer by local index and the amplitudes multiplied in a contiguous pass, in
// the plain form (two rounded products joined by one add-subtract).
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <type_traits>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/phase_change_memo.h"
#include "kq/ir/kernels/phase_poly.h"
#include "kq/ir/kernels/phase_poly_walk.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {

using c32 = std::complex<float>;

namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kSegment = 256;

std::size_t gray(std::size_t i) { return i ^ (i >> 1); }

/// The memo pattern of index v for bit m (see PhaseChangeMemo::Row).
std::uint32_t pattern_of(const PhaseChangeMemo<float>::Row& row, unsigned m, std::uint64_t v) {
  const auto k = static_cast<unsigned>(row.partners);
  auto pattern = static_cast<std::uint32_t>(((v >> m) & 1) << k);
  for (unsigned p = 0; p < k; ++p) pattern |= static_cast<std::uint32_t>(((v >> row.positions[p]) & 1) << p);
  return pattern;
}

/// amps[k] *= phasors[k] for k < n, plain form.
KQ_AVX2 void multiply_block(c32* amps, const c32* phasors, std::size_t n) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(amps + k));
    const __m256 y = _mm256_loadu_ps(reinterpret_cast<const float*>(phasors + k));
    // (xr c, xi c) -+ (xi s, xr s): real xr c - xi s, imaginary xi c + xr s.
    const __m256 t1 = _mm256_mul_ps(x, _mm256_moveldup_ps(y));
    const __m256 t2 = _mm256_mul_ps(_mm256_permute_ps(x, 0xB1), _mm256_movehdup_ps(y));
    _mm256_storeu_ps(reinterpret_cast<float*>(amps + k), _mm256_addsub_ps(t1, t2));
  }
  for (; k < n; ++k) amps[k] = mul_plain_tail(amps[k], phasors[k]);
}

/// The single-precision lanes: eight segments of 256 steps side by side.
KQ_AVX2 void single_precision_lanes(const PhasePolynomial& poly, c32* amps, std::size_t count, std::uint64_t base) {
  const PhaseChangeMemo<float> memo(poly, phase_walk::check_chunk(poly, count, base), count);
  const std::size_t seg = std::min(count, kSegment);
  const std::size_t segments = count / seg;
  alignas(32) c32 phasors[kLanes][kSegment];
  alignas(32) float lane_c[kLanes], lane_s[kLanes], lane_sd[kLanes], lane_cd[kLanes];
  std::size_t start[kLanes];  // gray(first step) of each lane's segment
  // Inside a segment the flipped bit m is below 8. A memo pattern is linear in the bits of
  // v = (base | start) ^ gray(j), so each lane's pattern is its start's pattern XOR that of
  // gray(j): the lanes' table entries are then one gather.
  PhaseChangeMemo<float>::Row rows[8];
  for (unsigned m = 0; m < 8; ++m) rows[m] = memo.row(m);
  alignas(32) std::uint32_t lane_pattern[8][kLanes];
  for (std::size_t first = 0; first < segments; first += kLanes) {
    const std::size_t lanes = std::min(kLanes, segments - first);
    for (std::size_t l = 0; l < kLanes; ++l) {
      lane_c[l] = 1.0F;
      lane_s[l] = lane_sd[l] = 0.0F;
      lane_cd[l] = 1.0F;
      if (l >= lanes) continue;
      start[l] = gray((first + l) * seg);
      phase_walk::exact_phasor(poly, base + start[l], lane_c[l], lane_s[l]);
      phasors[l][start[l] & (seg - 1)] = {lane_c[l], lane_s[l]};
    }
    for (unsigned m = 0; m < 8; ++m) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        lane_pattern[m][l] = rows[m].partners >= 0 && l < lanes ? pattern_of(rows[m], m, base | start[l]) : 0;
      }
    }
    __m256 c = _mm256_load_ps(lane_c), s = _mm256_load_ps(lane_s);
    __m256 ec = _mm256_setzero_ps(), es = _mm256_setzero_ps();
    for (std::size_t j = 1; j < seg; ++j) {
      const auto m = static_cast<unsigned>(std::countr_zero(j));
      const std::size_t gj = gray(j);
      __m256 sd, cd;
      if (rows[m].partners >= 0) {
        const __m256i pattern = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(lane_pattern[m])),
                                                 _mm256_set1_epi32(static_cast<int>(pattern_of(rows[m], m, gj))));
        const __m256i at = _mm256_slli_epi32(pattern, 1);
        sd = _mm256_i32gather_ps(rows[m].entries, at, 4);
        cd = _mm256_i32gather_ps(rows[m].entries + 1, at, 4);
      } else {
        for (std::size_t l = 0; l < lanes; ++l) {
          const std::uint64_t v = base + (start[l] ^ gj);
          const float delta = static_cast<float>(phase_change(poly, m, v));
          lane_sd[l] = std::sin(delta);
          lane_cd[l] = std::cos(delta);
        }
        sd = _mm256_load_ps(lane_sd);
        cd = _mm256_load_ps(lane_cd);
      }
      const __m256 sre = _mm256_add_ps(ec, c), sim = _mm256_add_ps(es, s);
      const __m256 p1 = _mm256_mul_ps(sre, cd), a = _mm256_fmsub_ps(sre, cd, p1);
      const __m256 p2 = _mm256_mul_ps(sim, sd), b = _mm256_fmsub_ps(sim, sd, p2);
      const __m256 p3 = _mm256_mul_ps(sre, sd), e = _mm256_fmsub_ps(sre, sd, p3);
      const __m256 p4 = _mm256_mul_ps(sim, cd), d = _mm256_fmsub_ps(sim, cd, p4);
      c = _mm256_sub_ps(p1, p2);
      s = _mm256_add_ps(p3, p4);
      ec = _mm256_add_ps(_mm256_sub_ps(a, b), _mm256_sub_ps(_mm256_sub_ps(p1, c), p2));
      es = _mm256_add_ps(_mm256_add_ps(e, d), _mm256_add_ps(_mm256_sub_ps(p3, s), p4));
      _mm256_store_ps(lane_c, c);
      _mm256_store_ps(lane_s, s);
      for (std::size_t l = 0; l < lanes; ++l) phasors[l][(start[l] ^ gj) & (seg - 1)] = {lane_c[l], lane_s[l]};
    }
    for (std::size_t l = 0; l < lanes; ++l) {
      const std::size_t block = start[l] & ~(seg - 1);
      KQ_CHECK(block + seg <= count, "phase walk block {} outside a chunk of {}", block, count);
      multiply_block(amps + block, phasors[l], seg);
    }
  }
}

}  // namespace

template <Amplitude Amp>
KQ_AVX2 void apply_phase_polynomial_avx2(const PhasePolynomial& poly, Amp* amps, std::size_t count,
                                         std::uint64_t base) {
  if constexpr (std::is_same_v<Amp, c32>) {
    single_precision_lanes(poly, amps, count, base);
  } else {
    const PhaseChangeMemo<double> memo(poly, phase_walk::check_chunk(poly, count, base), count);
    phase_walk::walk(poly, amps, count, base,
                     [&](unsigned m, std::uint64_t v, double& sd, double& cd) __attribute__((always_inline)) {
                       phase_walk::direct_delta(poly, memo, m, v, sd, cd);
                     });
  }
}

template void apply_phase_polynomial_avx2(const PhasePolynomial&, std::complex<double>*, std::size_t, std::uint64_t);
template void apply_phase_polynomial_avx2(const PhasePolynomial&, c32*, std::size_t, std::uint64_t);

KQ_AVX2 void apply_phase_polynomial_tabulated_avx2(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                                   std::complex<double>* amps, std::size_t count,
                                                   std::uint64_t base) {
  phase_walk::check_tables(tables, phase_walk::check_chunk(poly, count, base));
  phase_walk::walk(poly, amps, count, base,
                   [&](unsigned m, std::uint64_t v, double& sd, double& cd) __attribute__((always_inline)) {
                     phase_walk::table_delta(tables, m, v, sd, cd);
                   });
}

}  // namespace kq::simd
