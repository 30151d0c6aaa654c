/*
 * Measures the two benchmark floors on every pool worker at once, keeping the best time of the
 * repeats. copy_bandwidth splits two heap buffers into one 64-byte-aligned piece per worker,
 * first-touches each piece on its worker, then times memcpy of the pieces. The throughput probes
 * run kChains independent chains of rotation pair updates, in AVX2 form A or the portable plain
 * form depending on simd_enabled. Their best time is converted with madds_per_second. Each worker
 * writes its final sum to its own volatile sink so the loop's result is used.
 */
#include "kq/ir/kernels/floor_probes.h"

#include <immintrin.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::probe {
namespace {

using detail::kChains;
using detail::kIterations;

/// Pair updates in form A on registers of shape S, the rotation rounded to S's precision.
template <typename S>
KQ_AVX2 void pairs_avx2(volatile double* sink) {
  using V = typename S::V;
  using Real = typename S::Real;
  // Each of the four matrix entries is rounded to S's precision, turned into a register with
  // S::entry and paired with its exchanged register, as mul_form_a takes them.
  const auto md = detail::rotation();
  V y[4], y_swap[4];
  for (int e = 0; e < 4; ++e) {
    const typename S::Amp z(static_cast<Real>(md[e].real()), static_cast<Real>(md[e].imag()));
    y[e] = S::entry(&z);
    y_swap[e] = S::exchange(y[e]);
  }
  V a[kChains], b[kChains];
  for (int j = 0; j < kChains; ++j) {
    const Real start = Real(0.5) + Real(0.01) * static_cast<Real>(j), quarter = Real(0.25);
    a[j] = S::splat(&start);
    b[j] = S::splat(&quarter);
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kChains; ++j) {
      // na and nb are both built from the old a and b before either is written back, so every
      // update reads the pair of the previous iteration.
      const V na = S::add(simd::mul_form_a(a[j], y[0], y_swap[0]), simd::mul_form_a(b[j], y[1], y_swap[1]));
      const V nb = S::add(simd::mul_form_a(a[j], y[2], y_swap[2]), simd::mul_form_a(b[j], y[3], y_swap[3]));
      a[j] = na;
      b[j] = nb;
    }
  }
  V sum = S::zero();
  // Adding every chain into the one stored value keeps all of them live; only the real part of the
  // first amplitude reaches the sink.
  for (int j = 0; j < kChains; ++j) sum = S::add(sum, S::add(a[j], b[j]));
  typename S::Amp out[S::L];
  S::store(out, sum);
  *sink = out[0].real();
}

/// The floor of one precision: the AVX2 form when SIMD is on, the portable plain form
/// otherwise.
template <typename S>
double madd_throughput(std::uint64_t repeats) {
  // Read once, outside the timed calls, so every worker and every repeat takes the same path.
  const bool avx2 = simd_enabled();
  // One sink per worker, indexed by w, so no two workers write the same location.
  std::vector<double> sinks(static_cast<std::size_t>(pool::worker_count()));
  const double best = detail::best_on_workers(repeats, [&](std::uint64_t w) {
    if (avx2) {
      pairs_avx2<S>(&sinks[w]);
    } else {
      detail::pairs_portable<typename S::Real>(&sinks[w]);
    }
  });
  return detail::madds_per_second(sizeof(typename S::Amp), best);
}

}  // namespace

double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats) {
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  // Rounded up to a multiple of 64 bytes; e.g. 1000 bytes on 3 workers: (333 + 63) / 64 * 64 =
  // 384, giving pieces of 384, 384 and 232.
  const std::uint64_t piece = (bytes / workers + 63) / 64 * 64;
  const std::unique_ptr<std::byte[]> src(new std::byte[bytes]), dst(new std::byte[bytes]);
  auto span = [&](std::uint64_t w) {
    // Clamping to bytes gives workers past the end an empty piece instead of an out-of-range
    // start.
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
  // The factor 2 counts each byte once read and once written.
  return 2.0 * static_cast<double>(bytes) / best;
}

double madd_throughput_f64(std::uint64_t repeats) { return madd_throughput<simd::D256>(repeats); }

double madd_throughput_f32(std::uint64_t repeats) { return madd_throughput<simd::F256>(repeats); }

}  // namespace kq::probe
