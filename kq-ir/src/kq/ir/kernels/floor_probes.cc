#include "kq/ir/kernels/floor_probes.h"

#include <immintrin.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::probe {
namespace {

using detail::kChains;
using detail::kIterations;

__attribute__((target("avx2,fma"))) void pairs_f64_avx2(volatile double* sink) {
  const auto m = detail::rotation();
  __m256d y[4], y_swap[4];
  for (int e = 0; e < 4; ++e) {
    y[e] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&m[e]));
    y_swap[e] = _mm256_permute_pd(y[e], 0x5);
  }
  __m256d a[kChains], b[kChains];
  for (int j = 0; j < kChains; ++j) {
    a[j] = _mm256_set1_pd(0.5 + 0.01 * j);
    b[j] = _mm256_set1_pd(0.25);
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kChains; ++j) {
      const __m256d na = _mm256_add_pd(simd::mul_form_a(a[j], y[0], y_swap[0]), simd::mul_form_a(b[j], y[1], y_swap[1]));
      const __m256d nb = _mm256_add_pd(simd::mul_form_a(a[j], y[2], y_swap[2]), simd::mul_form_a(b[j], y[3], y_swap[3]));
      a[j] = na;
      b[j] = nb;
    }
  }
  __m256d sum = _mm256_setzero_pd();
  for (int j = 0; j < kChains; ++j) sum = _mm256_add_pd(sum, _mm256_add_pd(a[j], b[j]));
  alignas(32) double out[4];
  _mm256_store_pd(out, sum);
  *sink = out[0];
}

}  // namespace

double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats) {
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  const std::uint64_t piece = (bytes / workers + 63) / 64 * 64;
  const std::unique_ptr<std::byte[]> src(new std::byte[bytes]), dst(new std::byte[bytes]);
  auto span = [&](std::uint64_t w) {
    const std::uint64_t start = std::min(bytes, w * piece);
    return std::pair{start, std::min(bytes, start + piece) - start};
  };
  // Pages first touched by the worker that copies them, as the engines' states are.
  pool::parallel_for(0, workers, [&](std::uint64_t w) {
    const auto [start, length] = span(w);
    std::memset(src.get() + start, 1, length);
    std::memset(dst.get() + start, 0, length);
  });
  const double best = detail::best_on_workers(repeats, [&](std::uint64_t w) {
    const auto [start, length] = span(w);
    std::memcpy(dst.get() + start, src.get() + start, length);
  });
  return 2.0 * static_cast<double>(bytes) / best;
}

double madd_throughput_f64(std::uint64_t repeats) {
  const bool avx2 = simd_enabled();
  std::vector<double> sinks(static_cast<std::size_t>(pool::worker_count()));
  const double best = detail::best_on_workers(repeats, [&](std::uint64_t w) {
    if (avx2) {
      pairs_f64_avx2(&sinks[w]);
    } else {
      detail::pairs_portable<double>(&sinks[w]);
    }
  });
  return detail::madds_per_second(16, best);
}

}  // namespace kq::probe
