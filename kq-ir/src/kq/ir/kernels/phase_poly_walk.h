#pragma once
// The Gray-code walk shared by the portable and the AVX2+FMA phase-polynomial kernels, in
// double and in single precision. Included only by their two sources: each instantiates it
// with a lambda of its own, so the instantiations stay local to their source and the AVX2
// one is compiled for its target.
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/phase_bit_tables.h"
#include "kq/ir/kernels/phase_change_memo.h"
#include "kq/ir/kernels/phase_poly.h"

namespace kq::phase_walk {

/// Multiplies `a` by the phasor (c, s) in the plain form. CAUTION: inside an FMA function
/// the vectoriser turns this complex product into a fused multiply-add/subtract despite
/// -ffp-contract=off; the empty asm hides the products from it so each is rounded alone.
template <typename R>
[[gnu::always_inline]] inline void rotate(std::complex<R>& a, R c, R s) {
  const R re = a.real(), im = a.imag();
  R cr = c * re, si = s * im, ci = c * im, sr = s * re;
  asm("" : "+x"(cr), "+x"(si), "+x"(ci), "+x"(sr));
  a = {cr - si, ci + sr};
}

/// The phasor of the exact phase of index g: cosine and sine in double precision, rounded
/// to R.
template <typename R>
[[gnu::always_inline]] inline void exact_phasor(const PhasePolynomial& poly, std::uint64_t g, R& c, R& s) {
  const double phi = exact_phase(poly, g);
  c = static_cast<R>(std::cos(phi));
  s = static_cast<R>(std::sin(phi));
}

/// The sine and cosine of the phase change when bit m of v flips, from the memo or worked
/// out: the change rounded to R, then R's sine and cosine of it.
template <typename R>
[[gnu::always_inline]] inline void direct_delta(const PhasePolynomial& poly, const PhaseChangeMemo<R>& memo,
                                                unsigned m, std::uint64_t v, R& sd, R& cd) {
  if (memo.lookup(m, v, sd, cd)) return;
  const R delta = static_cast<R>(phase_change(poly, m, v));
  sd = std::sin(delta);
  cd = std::cos(delta);
}

/// Checks the walk's preconditions on the chunk and returns the number of index bits it
/// flips (log2 count); every bit below that must have its row inside the payload.
inline unsigned check_chunk(const PhasePolynomial& poly, std::size_t count, std::uint64_t base) {
  KQ_CHECK(count != 0, "phase polynomial on an empty chunk");
  KQ_CHECK(std::has_single_bit(count), "phase polynomial chunk of {} amplitudes is not a power of two", count);
  const auto bits = static_cast<unsigned>(std::countr_zero(count));
  KQ_CHECK(bits <= poly.n_qubits, "phase polynomial chunk of 2^{} amplitudes on {} qubits", bits, poly.n_qubits);
  KQ_CHECK(base % count == 0, "phase polynomial chunk base {} is not a multiple of its length {}", base, count);
  if (bits > 0) {
    const std::uint64_t n = poly.n_qubits;
    KQ_CHECK(bits <= poly.linear.size() && n < (std::uint64_t{1} << 32) &&
                 std::uint64_t{bits} * n <= poly.quadratic.size(),
             "phase polynomial rows 0..{} outside a payload of {} linear and {} quadratic entries", bits - 1,
             poly.linear.size(), poly.quadratic.size());
  }
  return bits;
}

/// Checks that the tables cover bits 0..bits-1 and that their entries are usable.
inline void check_tables(const PhaseBitTables& t, unsigned bits) {
  KQ_CHECK(bits <= t.coupled_count.size() && 4 * std::uint64_t{bits} <= t.coupled_bits.size() &&
               kPhaseEntriesPerBit * bits <= t.delta_sin.size() && kPhaseEntriesPerBit * bits <= t.delta_cos.size(),
           "phase tables of {} bits cover fewer than the {} bits of the chunk", t.coupled_count.size(), bits);
  for (unsigned m = 0; m < bits; ++m) {
    const std::uint64_t count = t.coupled_count[m];
    KQ_CHECK(count <= kMaxCoupledBits, "bit {} has {} coupled bits in the phase tables", m, count);
    for (std::uint64_t k = 0; k < count; ++k) {
      KQ_CHECK(t.coupled_bits[4 * m + k] < 64, "bit {} coupled to bit {}", m, t.coupled_bits[4 * m + k]);
    }
  }
}

/// The walk, in the precision R of the amplitudes. `delta(m, v, sin, cos)` gives the phase
/// change when bit m of v flips to its value in v. Amplitude 0 takes the exact phasor of
/// base; then for i = 1..count-1 the local index u = gray(i) is visited, the phasor advanced
/// by the compensated rotation in R, or recomputed from the exact phase when i is a multiple
/// of 256.
template <typename R, typename Delta>
[[gnu::always_inline]] inline void walk(const PhasePolynomial& poly, std::complex<R>* amps, std::size_t count,
                                        std::uint64_t base, Delta&& delta) {
  R c, s;
  exact_phasor(poly, base, c, s);
  R ec = 0, es = 0;
  rotate(amps[0], c, s);
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t u = i ^ (i >> 1);
    const std::uint64_t v = base + u;
    if ((i & 255) != 0) {
      R sd, cd;
      delta(static_cast<unsigned>(std::countr_zero(i)), v, sd, cd);
      // c + i s rotated by (cd, sd), carrying the previous update's rounding errors in and
      // this one's out: A..D are the exact errors of the four products.
      const R sre = ec + c, sim = es + s;
      const R p1 = sre * cd, a = std::fma(sre, cd, -p1);
      const R p2 = sim * sd, b = std::fma(sim, sd, -p2);
      const R p3 = sre * sd, e = std::fma(sre, sd, -p3);
      const R p4 = sim * cd, d = std::fma(sim, cd, -p4);
      c = p1 - p2;
      s = p3 + p4;
      ec = (a - b) + ((p1 - c) - p2);
      es = (e + d) + ((p3 - s) + p4);
    } else {
      exact_phasor(poly, v, c, s);
      ec = es = 0;
    }
    rotate(amps[u], c, s);
  }
}

/// Phase change read from the tables: entry 32 m + pattern of the coupled bits + 2^t when
/// bit m is set. The tables were checked for bit m.
[[gnu::always_inline]] inline void table_delta(const PhaseBitTables& t, unsigned m, std::uint64_t v, double& sd,
                                               double& cd) {
  const std::uint64_t count = t.coupled_count[m];
  const std::uint64_t* bits = t.coupled_bits.data() + 4 * std::uint64_t{m};
  std::uint64_t pattern = 0;
  for (std::uint64_t k = 0; k < count; ++k) pattern |= ((v >> bits[k]) & 1) << k;
  const std::uint64_t e = kPhaseEntriesPerBit * m + pattern + (((v >> m) & 1) << count);
  sd = t.delta_sin[e];
  cd = t.delta_cos[e];
}

}  // namespace kq::phase_walk
