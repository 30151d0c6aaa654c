#pragma once
// The process-wide kernel decisions: portable or AVX2+FMA kernels, the generation of the
// AVX2 one-qubit pair kernels, and the span lengths below which the AVX2 forms are not
// used. Each is taken on first use (possibly on a pool thread), from the environment and
// the processor, and never changes afterwards.
#include <atomic>
#include <complex>
#include <cstdint>
#include <type_traits>

namespace kq {

namespace detail {
// 0 undecided, 1 AVX2+FMA kernels, 2 portable kernels.
extern std::atomic<std::uint8_t> simd_decision;
bool decide_simd();
}  // namespace detail

/// True when the AVX2+FMA kernels are to be used: the processor has AVX2 and FMA (with OS
/// support) and KQ_NO_SIMD is not exactly "1". With KQ_NO_SIMD = "1" the processor is
/// never asked. Decided once per process; one relaxed byte load afterwards.
inline bool simd_enabled() {
  const std::uint8_t d = detail::simd_decision.load(std::memory_order_relaxed);
  if (d != 0) return d == 1;
  return detail::decide_simd();
}

/// True when KQ_PAIR_V2 is exactly "1" (version 2 of the AVX2 one-qubit pair kernels).
/// Read on the first call only; callers ask only once they chose an AVX2 pair kernel.
bool pair_v2_requested();

/// True when KQ_PAIR_V2_F32 is exactly "1": the single-precision AVX2 pair kernels use
/// version 2 (form B). Independent of KQ_PAIR_V2, which steers only the double-precision
/// kernels. Read on the first call only, under the same rule.
bool pair_v2_f32_requested();

/// The version switch of the amplitude type: KQ_PAIR_V2 in double, KQ_PAIR_V2_F32 in single
/// precision.
template <typename Amp>
bool pair_v2_requested_for() {
  if constexpr (std::is_same_v<Amp, std::complex<float>>) {
    return pair_v2_f32_requested();
  } else {
    return pair_v2_requested();
  }
}

/// KQ_PAIR_MIN: the shortest span, in amplitudes, handed to an AVX2 pair kernel. An
/// unsigned decimal without trimming; default 4096. Read once per process.
std::uint64_t pair_min_setting();

/// The shortest span handed to an AVX2 pair kernel for the amplitude type: KQ_PAIR_MIN in
/// double precision; in single precision every span (KQ_PAIR_MIN is never read).
template <typename Amp>
std::uint64_t pair_min_for() {
  if constexpr (std::is_same_v<Amp, std::complex<float>>) {
    return 0;
  } else {
    return pair_min_setting();
  }
}

/// KQ_SCALE_MIN: the shortest run or span, in amplitudes, handed to the AVX2 diagonal and
/// phase-table kernels. Same rules as `pair_min_setting`.
std::uint64_t scale_min_setting();

/// The shortest run or span handed to the AVX2 diagonal kernels for the amplitude type:
/// KQ_SCALE_MIN in double precision; in single precision every one (never read).
template <typename Amp>
std::uint64_t scale_min_for() {
  if constexpr (std::is_same_v<Amp, std::complex<float>>) {
    return 0;
  } else {
    return scale_min_setting();
  }
}

/// The cached processor answer of the decision above: 0 not yet asked, 1 AVX2 and FMA
/// present, 2 missing. For tests: with KQ_NO_SIMD = "1" it stays 0.
std::uint8_t processor_answer_state();

}  // namespace kq
