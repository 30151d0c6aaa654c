#pragma once
// The lane's phase-polynomial kernel: the Gray-code walk of the double-precision kernel
// with the angle arithmetic kept in double precision (exact phases and per-step changes)
// and the phasor in single precision. Each step narrows its phase change and takes the
// single-precision sine and cosine of it; the compensated update runs on singles with
// single-precision fma; every 256 steps the phasor is recomputed from the exact phase with
// double-precision trigonometry and narrowed.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/kernels/phase_poly.h"

namespace kq::f32lane {

/// The phasor of an exact phase: double-precision cosine and sine, narrowed.
inline void exact_phasor(const PhasePolynomial& poly, std::uint64_t g, float& c, float& s) {
  const double phi = exact_phase(poly, g);
  c = static_cast<float>(std::cos(phi));
  s = static_cast<float>(std::sin(phi));
}

/// Multiplies amplitude k of `amps` (global index base + k) by e^{i phi(base + k)}.
/// Preconditions as for the double-precision kernel: count is a power of two, at least 1
/// and at most 2^n, base a multiple of count, the payload covers the bits in use;
/// violations stop the call.
/// With SIMD on the AVX2+FMA form runs, with the portable form's bits.
void apply_phase_polynomial(const PhasePolynomial& poly, c32* amps, std::size_t count, std::uint64_t base);

/// The portable walk: one step after the other.
void apply_phase_polynomial_portable(const PhasePolynomial& poly, c32* amps, std::size_t count, std::uint64_t base);

/// The AVX2+FMA walk: every 256th step restarts from the exact phase, so the walk falls
/// into independent segments of 256 steps; eight segments advance side by side, one per
/// lane, each lane doing exactly the portable operations. Call only when simd_enabled().
void apply_phase_polynomial_avx2(const PhasePolynomial& poly, c32* amps, std::size_t count, std::uint64_t base);

}  // namespace kq::f32lane
