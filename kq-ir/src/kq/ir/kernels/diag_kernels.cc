#include "kq/ir/kernels/diag_kernels.h"

#include <algorithm>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/aligned_runs.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::simd {
namespace {

using C = std::complex<double>;

// Targets up to this bit change phase within 512 amplitudes: one pass through a table.
constexpr std::uint64_t kTableMaxBit = 8;
constexpr std::size_t kTableMaxLen = (std::size_t{2} << kTableMaxBit) + 2;  // 514 entries, on the stack

unsigned bit_of(std::uint64_t x, std::uint64_t b) { return static_cast<unsigned>((x >> b) & 1U); }

// Exactly 1 + 0i by ordinary comparison: -0.0 counts as 0.0, NaN never matches.
bool is_one(C p) { return p.real() == 1.0 && p.imag() == 0.0; }

/// Table multiply on a raw padded table of `table_len` entries.
void scale_by_entries(C* amps, std::size_t length, std::uint64_t base, const C* table, std::size_t table_len) {
  KQ_CHECK(length == 0 || table_len >= 4, "phase table of {} entries is too short", table_len);
  const std::size_t mask = table_len - 3;
  const std::size_t start = base & mask;
  if (simd_enabled() && length >= scale_min_setting()) {
    scale_by_table_avx2(amps, table, length, start, table_len - 2);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], table[(start + i) & mask]);
}

/// Multiplies a run of constant phase; runs of phase exactly 1 are left alone.
void scale_run(C* amps, std::size_t length, C phase) {
  if (is_one(phase)) return;
  if (simd_enabled() && length >= scale_min_setting()) {
    scale_run_avx2(amps, length, phase.real(), phase.imag());
    return;
  }
  for (std::size_t i = 0; i < length; ++i) amps[i] = mul_plain(amps[i], phase);
}

void fill_table_2q(C* out, std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t fixed,
                   const std::array<C, 4>& phases) {
  for (std::size_t k = 0; k < period; ++k) {
    const unsigned b = bit_of(k, lo);
    out[k] = lo == first ? phases[2 * b + fixed] : phases[2 * fixed + b];
  }
  out[period] = out[0];
  out[period + 1] = out[1];
}

}  // namespace

void apply_diag_1q(C* amps, std::size_t length, std::uint64_t base, std::uint64_t target, C p0, C p1) {
  KQ_CHECK(target < 64, "diagonal target bit {} out of range", target);
  if (target <= kTableMaxBit) {
    C table[kTableMaxLen];
    const std::size_t period = std::size_t{2} << target;
    for (std::size_t k = 0; k < period; ++k) table[k] = bit_of(k, target) ? p1 : p0;
    table[period] = table[0];
    table[period + 1] = table[1];
    scale_by_entries(amps, length, base, table, period + 2);
    return;
  }
  for_each_aligned_run(length, base, target, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, bit_of(g, target) ? p1 : p0);
  });
}

void apply_diag_2q(C* amps, std::size_t length, std::uint64_t base, std::uint64_t first, std::uint64_t second,
                   const std::array<C, 4>& phases) {
  const std::uint64_t lo = std::min(first, second);
  const std::uint64_t hi = std::max(first, second);
  KQ_CHECK(hi < 64, "diagonal target bit {} out of range", hi);
  if (hi <= kTableMaxBit) {
    C table[kTableMaxLen];
    const std::size_t period = std::size_t{2} << hi;
    for (std::size_t k = 0; k < period; ++k) table[k] = phases[2 * bit_of(k, first) + bit_of(k, second)];
    table[period] = table[0];
    table[period + 1] = table[1];
    scale_by_entries(amps, length, base, table, period + 2);
    return;
  }
  if (lo <= kTableMaxBit) {
    // The hi bit is constant over runs of 2^hi: one table for each of its values.
    C t0[kTableMaxLen];
    C t1[kTableMaxLen];
    const std::size_t period = std::size_t{2} << lo;
    fill_table_2q(t0, period, lo, first, 0, phases);
    fill_table_2q(t1, period, lo, first, 1, phases);
    for_each_aligned_run(length, base, hi, [&](std::size_t s, std::size_t r, std::uint64_t g) {
      scale_by_entries(amps + s, r, g, bit_of(g, hi) ? t1 : t0, period + 2);
    });
    return;
  }
  for_each_aligned_run(length, base, lo, [&](std::size_t s, std::size_t r, std::uint64_t g) {
    scale_run(amps + s, r, phases[2 * bit_of(g, first) + bit_of(g, second)]);
  });
}

PhaseTable build_phase_table_2q(std::size_t period, std::uint64_t lo, std::uint64_t first, std::uint64_t second,
                                std::uint64_t fixed,
                                const std::array<C, 4>& phases) {
  KQ_CHECK(period >= 2 && std::has_single_bit(period), "phase table period {} is not a power of two >= 2",
           period);
  KQ_CHECK(lo < 64 && (lo == first || lo == second), "lower target {} is not one of {} and {}", lo, first, second);
  KQ_CHECK(fixed <= 1, "fixed bit value {} is not 0 or 1", fixed);
  PhaseTable t;
  t.entries.resize(period + 2);
  fill_table_2q(t.entries.data(), period, lo, first, fixed, phases);
  return t;
}

void scale_by_table(C* amps, std::size_t length, std::uint64_t base, const PhaseTable& table) {
  scale_by_entries(amps, length, base, table.data(), table.size());
}

}  // namespace kq::simd
