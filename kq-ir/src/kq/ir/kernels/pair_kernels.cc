#include "kq/ir/kernels/pair_kernels.h"

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::simd {

std::size_t pair_block_count(std::size_t length, std::size_t stride) {
  // Not std::has_single_bit: without POPCNT in the baseline it becomes a library call, and
  // this runs once per sweep of every fused block.
  KQ_CHECK(stride != 0 && (stride & (stride - 1)) == 0, "pair kernel stride {} is not a power of two", stride);
  // Written so that a huge stride cannot overflow 2 * stride.
  return stride > length / 2 ? 0 : length / (2 * stride);
}

void apply_1q_scalar(std::complex<double>* amps, std::size_t length, std::size_t stride,
                     const std::complex<double>* m) {
  const std::size_t blocks = pair_block_count(length, stride);
  // A local copy tells the compiler the matrix cannot alias the amplitudes.
  const std::complex<double> mm[4] = {m[0], m[1], m[2], m[3]};
  for (std::size_t k = 0; k < blocks; ++k) {
    std::complex<double>* lo = amps + 2 * stride * k;
    std::complex<double>* hi = lo + stride;
    for (std::size_t j = 0; j < stride; ++j) pair_plain(lo[j], hi[j], mm);
  }
}

}  // namespace kq::simd
