/*
 * Chooses the lane's pair kernel on each call. Without SIMD it uses the portable kernel; with SIMD
 * it uses an AVX2 kernel of the version the lane's own switch selects.
 */
#include "kq/ir/f32/pair_dispatch32.h"

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/lane_switches.h"
#include "kq/ir/f32/pair_kernels32.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::f32lane {

void apply_pair_dispatch(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  if (!simd_enabled()) {
    apply_1q_scalar(amps, length, stride, m);
  } else if (stride >= 2) {
    if (pair_v2_f32_requested()) {
      apply_1q_avx2_v2(amps, length, stride, m);
    } else {
      apply_1q_avx2(amps, length, stride, m);
    }
  } else {
    // Below 2, only stride 1 is valid; a stride of 0 stops the call here.
    KQ_CHECK(stride == 1, "pair kernel stride {} is not a power of two", stride);
    if (pair_v2_f32_requested()) {
      apply_1q_low_avx2_v2(amps, length, m);
    } else {
      apply_1q_low_avx2(amps, length, m);
    }
  }
}

}  // namespace kq::f32lane
