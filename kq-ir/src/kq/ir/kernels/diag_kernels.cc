/*
 * Applies diagonal gates to a span of amplitudes, choosing between a periodic phase table and runs
 * of constant phase according to the target bits. A table holds one period of 2^(t+1) entries, for
 * the highest table bit t, plus padded copies. scale_by_entries indexes that table by the global
 * index modulo the period and hands long spans to the AVX2 loop. Runs come from
 * for_each_aligned_run and go to scale_run, which skips phases of exactly 1 + 0i. Two-qubit gates
 * can use both: when only the higher bit is above 8, each run picks one of two tables by that bit.
 */
#include "kq/ir/kernels/diag_kernels.h"

#include <algorithm>
#include <bit>
#include <complex>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/aligned_runs.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::simd {
namespace {

// Targets up to this bit change phase within 512 amplitudes: one pass through a table.
constexpr std::uint64_t kTableMaxBit = 8;
// The period for target 8 is 2 << 8 = 512 entries, the largest a stack table has to hold.
constexpr std::size_t kTablePeriodMax = std::size_t{2} << kTableMaxBit;

/// A table of the longest period, with its copies, on the stack.
template <typename Amp>
using StackTable = Amp[kTablePeriodMax + kPhaseTableCopies<Amp>];

unsigned bit_of(std::uint64_t x, std::uint64_t b) { return static_cast<unsigned>((x >> b) & 1U); }

// Exactly 1 + 0i by ordinary comparison: -0.0 counts as 0.0, NaN never matches.
template <typename Amp>
bool is_one(Amp p) {
  return p.real() == 1 && p.imag() == 0;
}

/// Table multiply on a padded table of `period` entries and its copies.
template <typename Amp>
void scale_by_entries(Amp* amps, std::size_t length, std::uint64_t base, const Amp* table, std::size_t period) {
  // The period is a power of two, so masking gives the global index modulo the period; e.g. period
  // 4, base 6: start is 2, element 0 reads entry 2 and element 2 wraps to entry 0.
  const std::size_t mask = period - 1;
  const std::size_t start = base & mask;
  // The AVX2 loop loads consecutive entries from start without wrapping and relies on the padded
  // copies past the period's end, so callers pass the padded table.
  if (simd_enabled() && length >= scale_min_for<Amp>()) {
    scale_by_table_avx2(amps, table, length, start, period);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], table[(start + i) & mask]);
}

/// Multiplies a run of constant phase; runs of phase exactly 1 are left alone.
template <typename Amp>
void scale_run(Amp* amps, std::size_t length, Amp phase) {
  // The comparison is by value, so a phase of 1 - 0i also skips, and the amplitudes, NaN or
  // infinite ones included, stay bit-for-bit unchanged.
  if (is_one(phase)) return;
  if (simd_enabled() && length >= scale_min_for<Amp>()) {
    scale_run_avx2(amps, length, phase.real(), phase.imag());
    return;
  }
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], phase);
}

template <typename Amp>
void fill_table_2q(Amp* out, std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t fixed,
                   const std::array<Amp, 4>& phases) {
  // k stands for the global index modulo 2^(lo+1): bit lo of k is the lower target's bit and
  // `fixed` supplies the higher one; since `first` takes the high slot of the phase index, lo ==
  // first gives 2*b + fixed.
  for (std::size_t k = 0; k < period; ++k) {
    const unsigned b = bit_of(k, lo);
    out[k] = lo == first ? phases[2 * b + fixed] : phases[2 * fixed + b];
  }
  // The copies follow the period so the AVX2 loads can read past its end.
  append_copies(out, period);
}

}  // namespace

template <Amplitude Amp>
void apply_diag_1q(Amp* amps, std::size_t length, std::uint64_t base, std::uint64_t target, Amp p0, Amp p1) {
  // Checked before any shift by target, because shifts of 64 or more are undefined.
  KQ_CHECK(target < 64, "diagonal target bit {} out of range", target);
  if (target <= kTableMaxBit) {
    StackTable<Amp> table;
    // e.g. target 2: period 8, entries 0-3 get p0 and entries 4-7 get p1.
    const std::size_t period = std::size_t{2} << target;
    for (std::size_t k = 0; k < period; ++k) table[k] = bit_of(k, target) ? p1 : p0;
    append_copies(table, period);
    scale_by_entries(amps, length, base, table, period);
    return;
  }
  // Above bit 8, each run stays inside one aligned block of 2^target, so one phase, read from bit
  // target of g, holds for the whole run.
  for_each_aligned_run(length, base, target, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, bit_of(g, target) ? p1 : p0);
  });
}

template <Amplitude Amp>
void apply_diag_2q(Amp* amps, std::size_t length, std::uint64_t base, std::uint64_t first, std::uint64_t second,
                   const std::array<Amp, 4>& phases) {
  const std::uint64_t lo = std::min(first, second);
  const std::uint64_t hi = std::max(first, second);
  KQ_CHECK(hi < 64, "diagonal target bit {} out of range", hi);
  // Both bits are in table range, so one table of period 2^(hi+1) covers every combination; e.g.
  // targets (0, 1) give period 4 with entries phases[0], phases[2], phases[1], phases[3].
  if (hi <= kTableMaxBit) {
    StackTable<Amp> table;
    const std::size_t period = std::size_t{2} << hi;
    for (std::size_t k = 0; k < period; ++k) table[k] = phases[2 * bit_of(k, first) + bit_of(k, second)];
    append_copies(table, period);
    scale_by_entries(amps, length, base, table, period);
    return;
  }
  if (lo <= kTableMaxBit) {
    // The hi bit is constant over runs of 2^hi: one table for each of its values.
    StackTable<Amp> t0;
    StackTable<Amp> t1;
    // The tables cover bit lo only; passing the run's start g as base keeps each table aligned to
    // the global index.
    const std::size_t period = std::size_t{2} << lo;
    fill_table_2q(t0, period, lo, first, 0, phases);
    fill_table_2q(t1, period, lo, first, 1, phases);
    for_each_aligned_run(length, base, hi, [&](std::size_t s, std::size_t r, std::uint64_t g) {
      scale_by_entries(amps + s, r, g, bit_of(g, hi) ? t1 : t0, period);
    });
    return;
  }
  // Both bits are above 8: a run aligned to 2^lo also lies within one block of 2^hi because hi >=
  // lo, so both bits are constant across the run.
  for_each_aligned_run(length, base, lo, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, phases[2 * bit_of(g, first) + bit_of(g, second)]);
  });
}

template <Amplitude Amp>
BasicPhaseTable<Amp> build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first,
                                          std::uint64_t second, std::uint64_t fixed,
                                          const std::array<Amp, 4>& phases) {
  // The period must be a power of two, since scale_by_entries turns it into a mask.
  KQ_CHECK(period >= 2 && std::has_single_bit(period), "phase table period {} is not a power of two >= 2",
           period);
  KQ_CHECK(lo < 64 && (lo == first || lo == second), "lower target {} is not one of {} and {}", lo, first, second);
  KQ_CHECK(fixed <= 1, "fixed bit value {} is not 0 or 1", fixed);
  BasicPhaseTable<Amp> t;
  // Room for the period plus the copies that the AVX2 loads read past its end.
  t.entries.resize(period + kPhaseTableCopies<Amp>);
  fill_table_2q(t.entries.data(), period, lo, first, fixed, phases);
  return t;
}

template <Amplitude Amp>
void scale_by_table(Amp* amps, std::size_t length, std::uint64_t base, const BasicPhaseTable<Amp>& table) {
  // A size of at least copies + 2 means a period of at least 2; an empty span passes with any
  // table and returns before reading it.
  KQ_CHECK(length == 0 || table.size() >= kPhaseTableCopies<Amp> + 2, "phase table of {} entries is too short",
           table.size());
  if (length == 0) return;
  scale_by_entries(amps, length, base, table.data(), table.period());
}

// Explicit instantiations for both precisions, so the templates declared in the header link from
// other files.
#define KQ_DIAG_KERNELS(Amp)                                                                                    \
  template void apply_diag_1q(Amp*, std::size_t, std::uint64_t, std::uint64_t, Amp, Amp);                       \
  template void apply_diag_2q(Amp*, std::size_t, std::uint64_t, std::uint64_t, std::uint64_t,                   \
                              const std::array<Amp, 4>&);                                                       \
  template BasicPhaseTable<Amp> build_phase_table_2q(std::size_t, std::uint64_t, std::uint64_t, std::uint64_t,  \
                                                     std::uint64_t, const std::array<Amp, 4>&);                 \
  template void scale_by_table(Amp*, std::size_t, std::uint64_t, const BasicPhaseTable<Amp>&);
KQ_DIAG_KERNELS(std::complex<double>)
KQ_DIAG_KERNELS(std::complex<float>)
#undef KQ_DIAG_KERNELS

}  // namespace kq::simd
