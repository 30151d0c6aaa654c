#pragma once
// Choice of the lane's one-qubit pair kernel. Unlike the double-precision dispatch there is
// no length threshold: with SIMD on, every span goes to an AVX2 kernel.
#include <cstddef>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::f32lane {

/// Applies `m` to every pair (i, i + stride) of the span: the portable kernel when SIMD is
/// off; otherwise the AVX2 kernel of the version KQ_PAIR_V2_F32 selects (read only then),
/// the stride-1 form at stride 1. `stride` is a power of two and `length` a multiple of
/// 2 * stride.
void apply_pair_dispatch(c32* amps, std::size_t length, std::size_t stride, const c32* m);

}  // namespace kq::f32lane
