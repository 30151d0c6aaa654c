#include "kq/ir/f32/pair_kernels32.h"

#include "kq/ir/kernels/pair_kernels.h"

namespace kq::f32lane {

void apply_1q_scalar(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  const std::size_t blocks = simd::pair_block_count(length, stride);
  // A local copy tells the compiler the matrix cannot alias the amplitudes.
  const c32 mm[4] = {m[0], m[1], m[2], m[3]};
  for (std::size_t k = 0; k < blocks; ++k) {
    c32* lo = amps + 2 * stride * k;
    c32* hi = lo + stride;
    for (std::size_t j = 0; j < stride; ++j) pair_plain(lo[j], hi[j], mm);
  }
}

}  // namespace kq::f32lane
