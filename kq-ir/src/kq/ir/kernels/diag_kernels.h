#pragma once
// Diagonal kernels: every amplitude is multiplied by a phase that depends on a few bits of
// its global basis index. Element i of a span stands for basis index base + i.
//
// Low deciding bits (target <= 8) go through a PhaseTable in one pass; high ones walk runs
// of constant phase, skipping runs whose phase is exactly 1 + 0i. Portable loops and the
// tails of vector loops multiply in the plain form; the AVX2 loops in the fused form
// (real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr)), x the amplitude), taken
// when SIMD is on and the run or span is at least KQ_SCALE_MIN (default 4096) long.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "kq/ir/kernels/phase_table.h"

namespace kq::simd {

/// Multiplies the amplitudes with bit `target` of the global index clear by p0, set by p1.
/// `target` < 64.
void apply_diag_1q(std::complex<double>* amps, std::size_t length, std::uint64_t base, std::uint64_t target,
                   std::complex<double> p0, std::complex<double> p1);

/// Multiplies each amplitude by phases[2 * bit(first) + bit(second)] of its global index.
/// Targets < 64.
void apply_diag_2q(std::complex<double>* amps, std::size_t length, std::uint64_t base, std::uint64_t first,
                   std::uint64_t second, const std::array<std::complex<double>, 4>& phases);

/// Table of `period` = 2^(lo + 1) entries for a two-qubit diagonal whose higher target bit
/// is fixed to `fixed` (0 or 1): entry k takes the lower target's bit from bit `lo` of k.
/// `lo` is the lower of `first` and `second`.
PhaseTable build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t second,
                                std::uint64_t fixed,
                                const std::array<std::complex<double>, 4>& phases);

/// Multiplies amplitude i by table entry (base + i) & (table.size() - 3). The table has at
/// least 4 entries (stops the call otherwise, unless length is 0).
void scale_by_table(std::complex<double>* amps, std::size_t length, std::uint64_t base, const PhaseTable& table);

/// AVX2 table multiply: amplitude i times entry (start + i) & (period - 1), fused form in
/// pairs, a final odd amplitude in the plain form. `table` holds period + 2 entries (the
/// padded layout of PhaseTable) and start < period. Requires SIMD on.
void scale_by_table_avx2(std::complex<double>* amps, const std::complex<double>* table, std::size_t length,
                         std::size_t start, std::size_t period);

/// AVX2 run multiply by the phase (re, im): fused form in pairs, a final odd amplitude in
/// the plain form. Requires SIMD on.
void scale_run_avx2(std::complex<double>* amps, std::size_t length, double re, double im);

}  // namespace kq::simd
