#pragma once
// CNOT on a state vector: every amplitude with the control bit set and the target bit clear
// is exchanged with its partner 2^t higher. Pure moves, so any order gives the same state;
// the kernels here only choose an order that streams memory.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq {

namespace simd {

/// Exchanges the pairs of groups [first, last): group i has base = i with zero bits inserted
/// at lo = min(c, t) and then at hi = max(c, t); its pair is base + 2^c and base + 2^c + 2^t.
/// Call only when simd_enabled().
void cnot_groups_avx2(std::complex<double>* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first,
                      std::uint64_t last);
void cnot_groups_avx2(std::complex<float>* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first,
                      std::uint64_t last);

}  // namespace simd

/// The portable exchange of groups [first, last), one pair at a time (see above).
template <typename Amp>
void cnot_groups_portable(Amp* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t lo = std::min(c, t), hi = std::max(c, t);
  const std::uint64_t lo_mask = (std::uint64_t{1} << lo) - 1, hi_mask = (std::uint64_t{1} << hi) - 1;
  for (std::uint64_t i = first; i < last; ++i) {
    std::uint64_t base = (i & lo_mask) | ((i & ~lo_mask) << 1);
    base = (base & hi_mask) | ((base & ~hi_mask) << 1);
    const std::uint64_t x = base + (std::uint64_t{1} << c);
    std::swap(amps[x], amps[x + (std::uint64_t{1} << t)]);
  }
}

/// CNOT with control `c` and target `t` (distinct, below log2 len) on any amplitude type:
/// the len / 4 groups are spread over the pool in contiguous ranges when `parallel`, each
/// range streaming its part of the state. With SIMD on, consecutive groups move as whole
/// registers. `portable` forces the one-pair loop.
template <typename Amp>
void cnot_exchange_groups(Amp* amps, std::uint64_t len, std::uint64_t c, std::uint64_t t, bool parallel,
                          bool portable = false) {
  KQ_CHECK(c != t && c < 63 && t < 63 && (std::uint64_t{1} << c | std::uint64_t{1} << t) < len,
           "CNOT on ({}, {}) of a state of {} amplitudes", c, t, len);
  const bool vector = !portable && simd_enabled();
  const std::uint64_t groups = len / 4;
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t first, std::uint64_t last) {
        if (vector) {
          simd::cnot_groups_avx2(amps, c, t, first, last);
        } else {
          cnot_groups_portable(amps, c, t, first, last);
        }
      },
      parallel);
}

}  // namespace kq
