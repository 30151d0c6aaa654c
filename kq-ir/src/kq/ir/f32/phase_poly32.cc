/*
 * Picks the AVX2 or portable walk and holds the portable one. The portable walk visits amplitudes
 * in Gray-code order, so each step flips a single bit of the index. It turns the running phasor by
 * that bit's phase change, taken from the memo or computed in double and narrowed. Rounding errors
 * of each turn are carried in ec and es, and both are reset whenever the phasor is rebuilt from
 * the exact phase.
 */
#include "kq/ir/f32/phase_poly32.h"

#include <bit>
#include <cmath>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/phase_change_memo.h"
#include "kq/ir/kernels/phase_poly_walk.h"

namespace kq::f32lane {

void apply_phase_polynomial(const PhasePolynomial& poly, c32* amps, std::size_t count, std::uint64_t base) {
  if (simd_enabled()) {
    apply_phase_polynomial_avx2(poly, amps, count, base);
  } else {
    apply_phase_polynomial_portable(poly, amps, count, base);
  }
}

void apply_phase_polynomial_portable(const PhasePolynomial& poly, c32* amps, std::size_t count,
                                     std::uint64_t base) {
  const PhaseChangeMemo<float> memo(poly, phase_walk::check_chunk(poly, count, base), count);
  float c, s;
  exact_phasor(poly, base, c, s);
  float ec = 0.0F, es = 0.0F;
  // The first amplitude, global index base, always takes the exact phase.
  amps[0] = mul_plain(amps[0], {c, s});
  for (std::size_t i = 1; i < count; ++i) {
    // Consecutive Gray codes differ in bit countr_zero(i). For example, i = 6 gives u = 5, while i
    // = 5 gave u = 7, and they differ in bit 1.
    const std::size_t u = i ^ (i >> 1);
    const std::uint64_t v = base + u;
    KQ_CHECK(u < count, "phase walk index {} outside a chunk of {}", u, count);
    // Multiples of 256 resynchronise. i = 256 lands on local index 384.
    if ((i & 255) != 0) {
      const auto m = static_cast<std::uint64_t>(std::countr_zero(i));
      float sd, cd;
      if (!memo.lookup(static_cast<unsigned>(m), v, sd, cd)) {
        const float delta = static_cast<float>(phase_change(poly, m, v));
        sd = std::sin(delta);
        cd = std::cos(delta);
      }
      // c + i s rotated by (cd, sd) with the previous update's rounding errors carried in;
      // a..d are the exact errors of the four products.
      const float sre = ec + c, sim = es + s;
      const float p1 = sre * cd, a = std::fma(sre, cd, -p1);
      const float p2 = sim * sd, b = std::fma(sim, sd, -p2);
      const float p3 = sre * sd, e = std::fma(sre, sd, -p3);
      const float p4 = sim * cd, d = std::fma(sim, cd, -p4);
      c = p1 - p2;
      s = p3 + p4;
      // The new error terms add the exact product errors to the rounding of the subtraction and
      // addition, and they enter the next step through sre and sim.
      ec = (a - b) + ((p1 - c) - p2);
      es = (e + d) + ((p3 - s) + p4);
    } else {
      exact_phasor(poly, v, c, s);
      ec = es = 0.0F;
    }
    amps[u] = mul_plain(amps[u], {c, s});
  }
}

}  // namespace kq::f32lane
