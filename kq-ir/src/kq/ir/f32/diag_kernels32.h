#pragma once
// Diagonal kernels of the lane: every single-precision amplitude is multiplied by a phase
// that depends on a few bits of its global basis index (element i of a span is index
// base + i). Deciding bits up to 8 go through a PhaseTable32 in one pass; higher ones walk
// runs of constant phase and skip runs whose phase is exactly 1 + 0i. Portable loops and
// the tails of vector loops use the plain form; with SIMD on, the AVX2 loops (fused form:
// real fma(xr, yr, -rnd(xi*yi)), imaginary fma(xr, yi, rnd(xi*yr))) serve every length.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kq/ir/f32/phase_table32.h"

namespace kq::f32lane {

/// Multiplies the amplitudes with bit `target` (< 64) of the global index clear by d0, set
/// by d1.
void apply_diag_1q(c32* amps, std::size_t length, std::uint64_t base, std::uint64_t target, c32 d0, c32 d1);

/// Multiplies each amplitude by phases[2 * bit(first) + bit(second)] of its global index.
/// Targets < 64.
void apply_diag_2q(c32* amps, std::size_t length, std::uint64_t base, std::uint64_t first, std::uint64_t second,
                   const std::array<c32, 4>& phases);

/// Table of `period` = 2^(lo + 1) entries plus the three copies for a two-qubit diagonal
/// whose higher target bit is fixed to `fixed` (0 or 1); entry k takes the lower target's
/// bit from bit `lo` of k. `lo` is the lower of `first` and `second`.
PhaseTable32 build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t second,
                                  std::uint64_t fixed, const std::array<c32, 4>& phases);

/// AVX2 run multiply by (re, im): four amplitudes per step in the fused form while four
/// remain, the rest in the plain form. Requires SIMD on.
void scale_run_avx2(c32* amps, std::size_t length, float re, float im);

/// AVX2 table multiply: amplitude i times entry (start + i) & (period - 1); four amplitudes
/// and four consecutive entries per step in the fused form, the rest in the plain form.
/// `table` holds period + 3 entries and start < period. Requires SIMD on.
void scale_by_table_avx2(c32* amps, const c32* table, std::size_t length, std::size_t start, std::size_t period);

}  // namespace kq::f32lane
