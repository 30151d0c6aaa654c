#pragma once
// The two floors the benchmarks measure a plan step against, on the pool's workers: copy
// bandwidth, and complex multiply-add throughput of one-qubit pair updates held in
// registers. For the benchmark hooks only; no engine calls them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::probe {

/// Bytes per second of a copy of `bytes` bytes (counted once read and once written) split
/// into one contiguous piece per pool worker, best of `repeats` after one untimed copy.
double copy_bandwidth(std::uint64_t bytes, std::uint64_t repeats);

/// Complex multiply-adds per second of pair updates in the double engine's form (form A),
/// every pool worker running its own, best of `repeats`: the AVX2 form when SIMD is on, the
/// portable plain form otherwise. A pair update counts four.
double madd_throughput_f64(std::uint64_t repeats);

/// The same in single precision (form A on single-precision amplitudes).
double madd_throughput_f32(std::uint64_t repeats);

namespace detail {

// Chains of pair updates, independent so that the loop is bound by throughput rather than
// latency. The matrix is a rotation, so the values neither grow nor shrink to subnormals.
inline constexpr int kChains = 4;
inline constexpr std::uint64_t kIterations = std::uint64_t{1} << 20;

inline std::array<std::complex<double>, 4> rotation() {
  const double c = std::cos(0.3), s = std::sin(0.3);
  return {{{c, 0.0}, {0.0, -s}, {0.0, -s}, {c, 0.0}}};
}

// Best time of `repeats` calls of `f` on every pool worker at once, worker w calling f(w).
template <typename F>
double best_on_workers(std::uint64_t repeats, F&& f) {
  using Clock = std::chrono::steady_clock;
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  double best = std::numeric_limits<double>::infinity();
  for (std::uint64_t r = 0; r < std::max<std::uint64_t>(repeats, 1); ++r) {
    const auto start = Clock::now();
    pool::parallel_for(0, workers, f);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The portable form on as many amplitude pairs per iteration as the AVX2 loops hold.
template <simd::Precision T>
void pairs_portable(volatile double* sink) {
  constexpr int kPairs = kChains * 32 / (2 * static_cast<int>(sizeof(T)));
  const auto md = rotation();
  std::array<std::complex<T>, 4> m;
  for (int e = 0; e < 4; ++e) m[e] = {static_cast<T>(md[e].real()), static_cast<T>(md[e].imag())};
  std::array<std::complex<T>, kPairs> a, b;
  for (int j = 0; j < kPairs; ++j) {
    a[j] = {static_cast<T>(0.5 + 0.01 * j), static_cast<T>(0.5)};
    b[j] = {static_cast<T>(0.25), static_cast<T>(0.25)};
  }
  for (std::uint64_t i = 0; i < kIterations; ++i) {
    for (int j = 0; j < kPairs; ++j) simd::pair_plain(a[j], b[j], m.data());
  }
  std::complex<T> sum = 0;
  for (int j = 0; j < kPairs; ++j) sum += a[j] + b[j];
  *sink = static_cast<double>(sum.real());
}

// Multiply-adds per second of one probe run on every worker, from its best time: each
// AVX2 register holds 32 bytes of amplitudes, and each pair update is four products.
inline double madds_per_second(std::uint64_t amp_bytes, double best) {
  const double pairs = static_cast<double>(kChains) * (32.0 / static_cast<double>(amp_bytes)) *
                       static_cast<double>(kIterations);
  return 4.0 * pairs * static_cast<double>(pool::worker_count()) / best;
}

}  // namespace detail
}  // namespace kq::probe
