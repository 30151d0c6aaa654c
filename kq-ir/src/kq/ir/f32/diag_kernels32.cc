/*
 * Multiplies single-precision amplitudes by phases chosen from one or two bits of their global
 * index. When every deciding bit is at most 8, one stack table covering a full period plus padded
 * copies is built and walked once. When only the lower bit is small, two tables, one per value of
 * the higher bit, alternate over aligned runs. Otherwise each aligned run of constant phase gets
 * one scalar, and runs of exactly 1 are skipped. Both kinds of multiply use the AVX2 routines when
 * simd_enabled() is true, and the portable plain-form loops otherwise.
 */
#include "kq/ir/f32/diag_kernels32.h"

#include <algorithm>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/aligned_runs.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::f32lane {
namespace {

// Targets up to this bit change phase within 512 amplitudes: one pass through a table.
constexpr std::uint64_t kTableMaxBit = 8;
// The largest period is 2 << 8 = 512. The added copies let a four-entry load that starts near the
// period's end stay inside the array.
constexpr std::size_t kTableMaxLen = (std::size_t{2} << kTableMaxBit) + kPhaseTable32Copies;  // 515

unsigned bit_of(std::uint64_t x, std::uint64_t b) { return static_cast<unsigned>((x >> b) & 1U); }

// Exactly 1 + 0i by ordinary comparison: -0.0 counts as 0.0, NaN never matches.
bool is_one(c32 p) { return p.real() == 1.0F && p.imag() == 0.0F; }

/// Multiplies by a padded table of `period` + 3 entries, starting at entry base & (P - 1).
void scale_by_entries(c32* amps, std::size_t length, std::uint64_t base, const c32* table, std::size_t period) {
  // The mask needs a power-of-two period. `start` places the span's first amplitude in the period:
  // for period 8 and base 13, start is 5.
  const std::size_t mask = period - 1;
  const std::size_t start = base & mask;
  if (simd_enabled()) {
    scale_by_table_avx2(amps, table, length, start, period);
    return;
  }
  // The portable loop wraps every index with the mask, so it never reads the padded copies.
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], table[(start + i) & mask]);
}

/// Multiplies a run of constant phase; runs of phase exactly 1 are left alone.
void scale_run(c32* amps, std::size_t length, c32 phase) {
  // Skipping leaves such runs bit-for-bit untouched, including NaN and signed zeros. The table
  // path has no such skip.
  if (is_one(phase)) return;
  if (simd_enabled()) {
    scale_run_avx2(amps, length, phase.real(), phase.imag());
    return;
  }
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], phase);
}

}  // namespace

// Bits above `target` do not affect the phase, so the table repeats every 2 << target entries. For
// target 2, the period is 8: entries 0..3 are d0 and entries 4..7 are d1.
void apply_diag_1q(c32* amps, std::size_t length, std::uint64_t base, std::uint64_t target, c32 d0, c32 d1) {
  KQ_CHECK(target < 64, "diagonal target bit {} out of range", target);
  if (target <= kTableMaxBit) {
    c32 table[kTableMaxLen];
    const std::size_t period = std::size_t{2} << target;
    for (std::size_t k = 0; k < period; ++k) table[k] = bit_of(k, target) ? d1 : d0;
    append_copies(table, period);
    scale_by_entries(amps, length, base, table, period);
    return;
  }
  // Runs aligned to 2^target keep bit `target` constant. `g`, a global index in the run, picks d0
  // or d1 for the whole run.
  simd::for_each_aligned_run(length, base, target, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, bit_of(g, target) ? d1 : d0);
  });
}

void apply_diag_2q(c32* amps, std::size_t length, std::uint64_t base, std::uint64_t first, std::uint64_t second,
                   const std::array<c32, 4>& phases) {
  // lo and hi only decide the path. The phases are still indexed by first and second in argument
  // order.
  const std::uint64_t lo = std::min(first, second);
  const std::uint64_t hi = std::max(first, second);
  KQ_CHECK(hi < 64, "diagonal target bit {} out of range", hi);
  if (hi <= kTableMaxBit) {
    c32 table[kTableMaxLen];
    const std::size_t period = std::size_t{2} << hi;
    // For first = 3, second = 1, period 16 and k = 10 (binary 1010), both bits are set, so the
    // entry is phases[3].
    for (std::size_t k = 0; k < period; ++k) table[k] = phases[2 * bit_of(k, first) + bit_of(k, second)];
    append_copies(table, period);
    scale_by_entries(amps, length, base, table, period);
    return;
  }
  if (lo <= kTableMaxBit) {
    // The hi bit is constant over runs of 2^hi: one table for each of its values.
    const std::size_t period = std::size_t{2} << lo;
    const PhaseTable32 t0 = build_phase_table_2q(period, lo, first, second, 0, phases);
    const PhaseTable32 t1 = build_phase_table_2q(period, lo, first, second, 1, phases);
    simd::for_each_aligned_run(length, base, hi, [&](std::size_t s, std::size_t r, std::uint64_t g) {
      // `g` becomes the table base, so the run starts at entry g & (period - 1) of the table for
      // the run's hi bit.
      scale_by_entries(amps + s, r, g, bit_of(g, hi) ? t1.data() : t0.data(), period);
    });
    return;
  }
  // Since hi > lo, runs aligned to 2^lo keep both bits constant.
  simd::for_each_aligned_run(length, base, lo, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, phases[2 * bit_of(g, first) + bit_of(g, second)]);
  });
}

// `fixed` supplies the higher target's bit. Which index bit it fills depends on whether lo is
// `first` or `second`. For period 16, lo = first = 3 and fixed 0, entry 8 has bit 3 set and gets
// phases[2].
PhaseTable32 build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t second,
                                  std::uint64_t fixed, const std::array<c32, 4>& phases) {
  KQ_CHECK(period >= 2 && std::has_single_bit(period), "phase table period {} is not a power of two >= 2",
           period);
  KQ_CHECK(lo < 64 && (lo == first || lo == second), "lower target {} is not one of {} and {}", lo, first, second);
  KQ_CHECK(fixed <= 1, "fixed bit value {} is not 0 or 1", fixed);
  PhaseTable32 t;
  t.entries.resize(period + kPhaseTable32Copies);
  for (std::size_t k = 0; k < period; ++k) {
    const unsigned b = bit_of(k, lo);
    t.entries[k] = lo == first ? phases[2 * b + fixed] : phases[2 * fixed + b];
  }
  // Pads only after all `period` entries are filled, so the copies repeat the finished start of
  // the table.
  append_copies(t.entries.data(), period);
  return t;
}

}  // namespace kq::f32lane
