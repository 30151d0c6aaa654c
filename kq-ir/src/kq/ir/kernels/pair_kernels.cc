#include "kq/ir/kernels/pair_kernels.h"

#include <complex>

#include "kq/ir/base/failure.h"

namespace kq::simd {

std::size_t pair_block_count(std::size_t length, std::size_t stride) {
  // Not std::has_single_bit: without POPCNT in the baseline it becomes a library call, and
  // this runs once per sweep of every fused block.
  KQ_CHECK(stride != 0 && (stride & (stride - 1)) == 0, "pair kernel stride {} is not a power of two", stride);
  // Written so that a huge stride cannot overflow 2 * stride.
  return stride > length / 2 ? 0 : length / (2 * stride);
}

template <Amplitude Amp>
void apply_1q_scalar(Amp* amps, std::size_t length, std::size_t stride, const Amp* m) {
  const std::size_t blocks = pair_block_count(length, stride);
  // A local copy tells the compiler the matrix cannot alias the amplitudes.
  const Amp mm[4] = {m[0], m[1], m[2], m[3]};
  for (std::size_t k = 0; k < blocks; ++k) {
    Amp* lo = amps + 2 * stride * k;
    Amp* hi = lo + stride;
    for (std::size_t j = 0; j < stride; ++j) pair_plain(lo[j], hi[j], mm);
  }
}

template void apply_1q_scalar(std::complex<double>*, std::size_t, std::size_t, const std::complex<double>*);
template void apply_1q_scalar(std::complex<float>*, std::size_t, std::size_t, const std::complex<float>*);

}  // namespace kq::simd
