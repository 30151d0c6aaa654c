#pragma once
// Phase-polynomial kernels, on double- or single-precision amplitudes: multiply every
// amplitude of a chunk by e^{i phi(g)}, phi a quadratic polynomial in the bits of the global
// basis index g,
//   phi(g) = global_phase + sum_i x_i linear[i] + sum_{i<j} x_i x_j quadratic[i n + j].
// Both kernels visit the chunk in Gray-code order, so one index bit changes per amplitude and
// the running phasor advances by one complex rotation. The rotation is compensated (the exact
// rounding errors of its four products, taken with fma, enter the next update) and the phasor
// is recomputed exactly every 256 amplitudes. A chunk's result depends on where the chunk
// starts: a whole state and the same state in chunks may differ in the last bits. In single
// precision the angles stay in double precision (exact phases, per-step changes) and the
// phasor is single: each step narrows its phase change and takes the single-precision sine
// and cosine of it, and the recomputation narrows the double-precision phasor.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq {

struct PhaseBitTables;

/// The coefficients of a phase polynomial, borrowed from the step that owns them.
struct PhasePolynomial {
  std::span<const double> linear;     ///< n entries
  std::span<const double> quadratic;  ///< n x n, row-major, symmetric; the diagonal is unused
  double global_phase = 0.0;
  std::uint64_t n_qubits = 0;
};

/// phi(g) evaluated term by term: global_phase, then for each set bit i ascending linear[i]
/// followed by quadratic[i n + j] for each set bit j > i ascending, one rounding per term.
/// Stops the call when a row it needs lies outside `linear` or `quadratic`.
double exact_phase(const PhasePolynomial& poly, std::uint64_t g);

/// Angle by which phi changes when bit m of `v` takes its current value in `v`:
/// theta = linear[m] + sum over j != m ascending of x_j * quadratic[m n + j] (x_j = bit j of
/// v as 0.0 or 1.0, multiplied then added); +theta when bit m of v is set, -theta otherwise.
/// The row of m must lie inside the payload (unchecked; callers check once per chunk).
double phase_change(const PhasePolynomial& poly, std::uint64_t m, std::uint64_t v);

/// Multiplies amplitude k of `amps` (global index base + k) by e^{i phi(base + k)}, deriving
/// each phase change from the polynomial (a row sum, sine and cosine per amplitude).
/// Preconditions: count is a power of two, at least 1 and at most 2^n; base is a multiple of
/// count. Violations stop the call. With SIMD on the AVX2+FMA form runs, with the portable
/// form's bits.
template <simd::Amplitude Amp>
void apply_phase_polynomial(const PhasePolynomial& poly, Amp* amps, std::size_t count, std::uint64_t base);

/// The same walk with the phase changes read from `tables` (built from the same polynomial
/// by `build_phase_bit_tables`); sine and cosine only at the start and at resynchronisation.
/// Gives the results of `apply_phase_polynomial` up to the sign of zero of a phase change.
void apply_phase_polynomial_tabulated(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                      std::complex<double>* amps, std::size_t count, std::uint64_t base);

namespace simd {
/// AVX2+FMA forms of the two walks, bit-identical to the portable ones; called by the
/// kernels above when SIMD is on. In double precision they are the walks built for the
/// target (the fma in the compensated update as one instruction). In single precision every
/// 256th step restarts from the exact phase, so the walk falls into independent segments of
/// 256 steps; eight segments advance side by side, one per lane, each lane doing exactly the
/// portable operations.
template <Amplitude Amp>
KQ_AVX2 void apply_phase_polynomial_avx2(const PhasePolynomial& poly, Amp* amps, std::size_t count, std::uint64_t base);
void apply_phase_polynomial_tabulated_avx2(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                           std::complex<double>* amps, std::size_t count, std::uint64_t base);
}  // namespace simd

/// The portable walks, whatever the SIMD decision (for tests and for the dispatch above).
template <simd::Amplitude Amp>
void apply_phase_polynomial_portable(const PhasePolynomial& poly, Amp* amps, std::size_t count, std::uint64_t base);
void apply_phase_polynomial_tabulated_portable(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                               std::complex<double>* amps, std::size_t count, std::uint64_t base);

}  // namespace kq
