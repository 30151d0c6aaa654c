/*
 * Measures single-precision complex multiply-add throughput. Every pool worker runs independent
 * chains of pair updates, in the AVX2 fused form when SIMD is on and in the portable plain form
 * otherwise. The best time over the repeats becomes a rate. Each worker writes its result to its
 * own volatile sink so that the work is kept.
 */
#include "kq/ir/f32/floor_probe32.h"

#include <immintrin.h>

#include <vector>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/f32/complex_forms32_avx2.h"
#include "kq/ir/kernels/floor_probes.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::probe {
namespace {

using detail::kChains;
using detail::kIterations;

// Each step maps the pair (a, b) through four narrowed rotation entries, as a 2x2 matrix times a
// vector, four amplitudes per register. kChains independent chains let multiplies overlap instead
// of waiting on each other.
KQ_F32_AVX2 void pairs_f32_avx2(volatile double* sink) {
  const auto md = detail::rotation();
  __m256 y[4], y_swap[4];
  for (int e = 0; e < 4; ++e) {
    const f32lane::c32 z = f32lane::narrow(md[e]);
    y[e] = _mm256_setr_ps(z.real(), z.imag(), z.real(), z.imag(), z.real(), z.imag(), z.real(), z.imag());
    y_swap[e] = _mm256_permute_ps(y[e], 0xB1);
  }
  __m256 a[kChains], b[kChains];
  for (int j = 0; j < kChains; ++j) {
    a[j] = _mm256_set1_ps(0.5F + 0.01F * static_cast<float>(j));
    b[j] = _mm256_set1_ps(0.25F);
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kChains; ++j) {
      const __m256 na =
          _mm256_add_ps(f32lane::mul_form_a(a[j], y[0], y_swap[0]), f32lane::mul_form_a(b[j], y[1], y_swap[1]));
      const __m256 nb =
          _mm256_add_ps(f32lane::mul_form_a(a[j], y[2], y_swap[2]), f32lane::mul_form_a(b[j], y[3], y_swap[3]));
      a[j] = na;
      b[j] = nb;
    }
  }
  __m256 sum = _mm256_setzero_ps();
  // Summing every chain into the sink keeps all results live.
  for (int j = 0; j < kChains; ++j) sum = _mm256_add_ps(sum, _mm256_add_ps(a[j], b[j]));
  alignas(32) float out[8];
  _mm256_store_ps(out, sum);
  *sink = out[0];
}

}  // namespace

double madd_throughput_f32(std::uint64_t repeats) {
  const bool avx2 = simd_enabled();
  // One sink per worker, indexed by w, so no two workers store to the same double.
  std::vector<double> sinks(static_cast<std::size_t>(pool::worker_count()));
  const double best = detail::best_on_workers(repeats, [&](std::uint64_t w) {
    if (avx2) {
      pairs_f32_avx2(&sinks[w]);
    } else {
      detail::pairs_portable<float>(&sinks[w]);
    }
  });
  return detail::madds_per_second(8, best);
}

}  // namespace kq::probe
