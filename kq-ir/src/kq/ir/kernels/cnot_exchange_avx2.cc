// AVX2 CNOT exchange: consecutive groups move as whole registers. With both gate bits at 1
// or above, the control-set halves of consecutive groups form contiguous runs that are
// exchanged register by register; with one gate bit at 0, each group's pair sits in one
// register (target 0: the pair is two neighbours, exchanged by a permute) or its two members
// sit in the same slot of two registers (control 0: exchanged by two blends).
#include <immintrin.h>

#include <algorithm>
#include <utility>

#include "kq/ir/kernels/cnot_exchange.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {
namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;

KQ_AVX2 inline __m256d load(const cd* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
KQ_AVX2 inline void store(cd* p, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
KQ_AVX2 inline __m256 load(const cf* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
KQ_AVX2 inline void store(cf* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
KQ_AVX2 inline __m128 load_half(const cf* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
KQ_AVX2 inline void store_half(cf* p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }

/// Exchanges a[j] and b[j] for j < n.
KQ_AVX2 inline void swap_runs(cd* a, cd* b, std::uint64_t n) {
  std::uint64_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m256d x = load(a + j), y = load(b + j);
    store(a + j, y);
    store(b + j, x);
  }
  if (j < n) std::swap(a[j], b[j]);
}

KQ_AVX2 inline void swap_runs(cf* a, cf* b, std::uint64_t n) {
  std::uint64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256 x = load(a + j), y = load(b + j);
    store(a + j, y);
    store(b + j, x);
  }
  for (; j < n; ++j) std::swap(a[j], b[j]);
}

/// Exchanges p[s k] and p[s k + 1] for k < n (s = `step`, 2 or 4).
KQ_AVX2 inline void swap_neighbours(cd* p, std::uint64_t n, std::uint64_t step) {
  for (std::uint64_t k = 0; k < n; ++k) store(p + step * k, _mm256_permute4x64_pd(load(p + step * k), 0x4E));
}

KQ_AVX2 inline void swap_neighbours(cf* p, std::uint64_t n, std::uint64_t step) {
  std::uint64_t k = 0;
  if (step == 2) {
    for (; k + 2 <= n; k += 2) store(p + 2 * k, _mm256_permute_ps(load(p + 2 * k), 0x4E));
  }
  for (; k < n; ++k) store_half(p + step * k, _mm_permute_ps(load_half(p + step * k), 0x4E));
}

/// Exchanges a[s k + 1] and b[s k + 1] for k < n (s = `step`, 2 or 4).
KQ_AVX2 inline void swap_odd(cd* a, cd* b, std::uint64_t n, std::uint64_t step) {
  for (std::uint64_t k = 0; k < n; ++k) {
    const __m256d x = load(a + step * k), y = load(b + step * k);
    store(a + step * k, _mm256_blend_pd(x, y, 0xC));
    store(b + step * k, _mm256_blend_pd(y, x, 0xC));
  }
}

KQ_AVX2 inline void swap_odd(cf* a, cf* b, std::uint64_t n, std::uint64_t step) {
  std::uint64_t k = 0;
  if (step == 2) {
    for (; k + 2 <= n; k += 2) {
      const __m256 x = load(a + 2 * k), y = load(b + 2 * k);
      store(a + 2 * k, _mm256_blend_ps(x, y, 0xCC));
      store(b + 2 * k, _mm256_blend_ps(y, x, 0xCC));
    }
  }
  for (; k < n; ++k) std::swap(a[step * k + 1], b[step * k + 1]);
}

template <typename Amp>
KQ_AVX2 void exchange(Amp* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t lo = std::min(c, t), hi = std::max(c, t);
  const std::uint64_t lo_mask = (std::uint64_t{1} << lo) - 1, hi_mask = (std::uint64_t{1} << hi) - 1;
  // Runs of groups whose bases are evenly spaced: 2^lo consecutive bases; with lo = 0, runs
  // of 2^(hi-1) bases two apart, or with hi = 1 every base, four apart.
  const std::uint64_t step = hi == 1 ? 4 : 2;
  const std::uint64_t run = lo != 0    ? std::uint64_t{1} << lo
                            : hi == 1 ? std::uint64_t{1} << 62
                                      : std::uint64_t{1} << (hi - 1);
  const std::uint64_t ctl = std::uint64_t{1} << c, tgt = std::uint64_t{1} << t;
  for (std::uint64_t i = first; i < last;) {
    const std::uint64_t end = std::min(last, (i | (run - 1)) + 1);
    std::uint64_t base = (i & lo_mask) | ((i & ~lo_mask) << 1);
    base = (base & hi_mask) | ((base & ~hi_mask) << 1);
    const std::uint64_t n = end - i;
    if (lo != 0) {
      swap_runs(amps + base + ctl, amps + base + ctl + tgt, n);
    } else if (t == 0) {
      swap_neighbours(amps + base + ctl, n, step);
    } else {
      swap_odd(amps + base, amps + base + tgt, n, step);
    }
    i = end;
  }
}

}  // namespace

KQ_AVX2 void cnot_groups_avx2(cd* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first, std::uint64_t last) {
  exchange(amps, c, t, first, last);
}

KQ_AVX2 void cnot_groups_avx2(cf* amps, std::uint64_t c, std::uint64_t t, std::uint64_t first, std::uint64_t last) {
  exchange(amps, c, t, first, last);
}

}  // namespace kq::simd
