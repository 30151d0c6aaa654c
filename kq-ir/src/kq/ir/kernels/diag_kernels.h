#pragma once
// Diagonal kernels, on double- or single-precision amplitudes: every amplitude is multiplied
// by a phase that depends on a few bits of its global basis index. Element i of a span
// stands for basis index base + i.
//
// Low deciding bits (target <= 8) go through a phase table in one pass; high ones walk runs
// of constant phase, skipping runs whose phase is exactly 1 + 0i. Portable loops and the
// tails of vector loops multiply in the plain form; the AVX2 loops in the fused form
// (real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr)), x the amplitude), taken
// when SIMD is on and, in double precision, the run or span is at least KQ_SCALE_MIN
// (default 4096) long; single-precision spans of every length take them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/phase_table.h"

namespace kq::simd {

/// Multiplies the amplitudes with bit `target` of the global index clear by p0, set by p1.
/// `target` < 64.
template <Amplitude Amp>
void apply_diag_1q(Amp* amps, std::size_t length, std::uint64_t base, std::uint64_t target, Amp p0, Amp p1);

/// Multiplies each amplitude by phases[2 * bit(first) + bit(second)] of its global index.
/// Targets < 64.
template <Amplitude Amp>
void apply_diag_2q(Amp* amps, std::size_t length, std::uint64_t base, std::uint64_t first, std::uint64_t second,
                   const std::array<Amp, 4>& phases);

/// Table of `period` = 2^(lo + 1) entries for a two-qubit diagonal whose higher target bit
/// is fixed to `fixed` (0 or 1): entry k takes the lower target's bit from bit `lo` of k.
/// `lo` is the lower of `first` and `second`.
template <Amplitude Amp>
BasicPhaseTable<Amp> build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first,
                                          std::uint64_t second, std::uint64_t fixed, const std::array<Amp, 4>& phases);

/// Multiplies amplitude i by table entry (base + i) & table.mask(). The table has a period
/// of at least 2 (stops the call otherwise, unless length is 0).
template <Amplitude Amp>
void scale_by_table(Amp* amps, std::size_t length, std::uint64_t base, const BasicPhaseTable<Amp>& table);

/// AVX2 table multiply: amplitude i times entry (start + i) & (period - 1), a register
/// (two amplitudes in double precision, four in single) per step in the fused form, the
/// rest in the plain form. `table` holds period + kPhaseTableCopies entries (the padded
/// layout of BasicPhaseTable) and start < period. Requires SIMD on.
template <Amplitude Amp>
KQ_AVX2 void scale_by_table_avx2(Amp* amps, const Amp* table, std::size_t length, std::size_t start,
                                 std::size_t period);

/// AVX2 run multiply by the phase (re, im): two registers per step, then one, in the fused
/// form, the rest in the plain form. Requires SIMD on.
template <Amplitude Amp>
KQ_AVX2 void scale_run_avx2(Amp* amps, std::size_t length, typename Amp::value_type re, typename Amp::value_type im);

}  // namespace kq::simd
