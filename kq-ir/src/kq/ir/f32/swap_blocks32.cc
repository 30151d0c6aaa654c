#include "kq/ir/f32/swap_blocks32.h"

#include <immintrin.h>

#include <algorithm>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::f32lane {
namespace {

constexpr std::uint64_t kSwapSubRun = 16384;

}  // namespace

__attribute__((target("avx2,fma"))) void swap_blocks(c32* amps, std::size_t a, std::size_t b, std::size_t count) {
  float* pa = reinterpret_cast<float*>(amps + a);
  float* pb = reinterpret_cast<float*>(amps + b);
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256 x = _mm256_loadu_ps(pa + 2 * j);
    const __m256 y = _mm256_loadu_ps(pb + 2 * j);
    _mm256_storeu_ps(pa + 2 * j, y);
    _mm256_storeu_ps(pb + 2 * j, x);
  }
  for (; j + 2 <= count; j += 2) {
    const __m128 x = _mm_loadu_ps(pa + 2 * j);
    const __m128 y = _mm_loadu_ps(pb + 2 * j);
    _mm_storeu_ps(pa + 2 * j, y);
    _mm_storeu_ps(pb + 2 * j, x);
  }
  if (j < count) std::swap(amps[a + j], amps[b + j]);
}

void par_swap_blocks(std::uint64_t d, std::uint64_t e, c32* amps, std::uint64_t pieces, bool parallel) {
  KQ_CHECK(e <= d / 2, "block swap with run length {} and period {}", e, d);
  if (e == 0 || pieces == 0) return;
  const bool vector = e >= 2 && simd_enabled();
  // Long runs are cut into sub-runs so that an X on a high qubit still spreads over the
  // workers; the values moved are the same.
  const std::uint64_t run = std::min<std::uint64_t>(e, kSwapSubRun);
  const std::uint64_t subs = (e + run - 1) / run;
  for_each_piece(
      pieces * subs,
      [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t t = lo; t < hi; ++t) {
          const std::uint64_t offset = (t % subs) * run;
          const std::uint64_t a = (t / subs) * d + offset;
          const std::uint64_t count = std::min(run, e - offset);
          if (vector) {
            swap_blocks(amps, a, a + e, count);
          } else {
            std::swap_ranges(amps + a, amps + a + count, amps + a + e);
          }
        }
      },
      parallel);
}

}  // namespace kq::f32lane
