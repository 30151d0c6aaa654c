/*
 * Chooses which one-qubit pair kernel runs on a span or on a chunk of a parallel update. A span
 * goes to an AVX2 kernel only when SIMD is on and its length reaches the amplitude type's minimum,
 * and the version switch is asked only after that. A chunk always takes an AVX2 kernel when SIMD
 * is on. Every other case, including a stride of 0, ends in the portable kernel.
 */
#include "kq/ir/kernels/pair_dispatch.h"

#include <bit>

#include "kq/ir/base/failure.h"

#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq {

template <simd::Amplitude Amp>
void apply_pair_dispatch(Amp* amps, std::size_t length, std::size_t stride, const Amp* m) {
  // The threshold and the version switch are consulted only once SIMD is known to be on.
  if (simd_enabled() && length >= pair_min_for<Amp>()) {
    // Stride 0 matches neither branch and falls through to the portable kernel, whose block count
    // stops the call.
    if (stride >= 2) {
      if (pair_v2_requested_for<Amp>()) {
        simd::apply_1q_avx2_v2(amps, length, stride, m);
      } else {
        simd::apply_1q_avx2(amps, length, stride, m);
      }
      return;
    }
    if (stride == 1) {
      if (pair_v2_requested_for<Amp>()) {
        simd::apply_1q_low_avx2_v2(amps, length, m);
      } else {
        simd::apply_1q_low_avx2(amps, length, m);
      }
      return;
    }
  }
  simd::apply_1q_scalar(amps, length, stride, m);
}

template void apply_pair_dispatch(std::complex<double>*, std::size_t, std::size_t, const std::complex<double>*);
template void apply_pair_dispatch(std::complex<float>*, std::size_t, std::size_t, const std::complex<float>*);

void apply_pair_dispatch_chunk(std::size_t stride, const std::complex<double>* m, std::complex<double>* chunk,
                               std::size_t chunk_length) {
  // Stride 0 would otherwise reach a stride-1 kernel on the SIMD path only.
  KQ_CHECK(std::has_single_bit(stride), "pair kernel stride {} is not a power of two", stride);
  // The kernels get a local copy of the four matrix entries, not the caller's array.
  const std::complex<double> local[4] = {m[0], m[1], m[2], m[3]};
  if (!simd_enabled()) {
    simd::apply_1q_scalar(chunk, chunk_length, stride, local);
  } else if (pair_v2_requested()) {
    // After the power-of-two check, stride <= 1 can only be stride 1.
    if (stride <= 1) {
      simd::apply_1q_low_avx2_v2(chunk, chunk_length, local);
    } else {
      simd::apply_1q_avx2_v2(chunk, chunk_length, stride, local);
    }
  } else if (stride <= 1) {
    simd::apply_1q_low_avx2(chunk, chunk_length, local);
  } else {
    simd::apply_1q_avx2(chunk, chunk_length, stride, local);
  }
}

}  // namespace kq
