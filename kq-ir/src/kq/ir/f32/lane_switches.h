#pragma once
// The two process-wide switches of the single-precision lane. Each is decided on its first
// call (possibly on a pool thread) and never changes afterwards; concurrent first callers
// store the same answer.
namespace kq::f32lane {

/// True when KQ_F32 is exactly "1" (set, valid UTF-8, the one character 1): the Python
/// `simulate` then runs the lane. The answer of the first call holds for the process.
bool f32_requested();

/// True when KQ_PAIR_V2_F32 is exactly "1": the lane's AVX2 pair kernels use version 2
/// (form B). Independent of KQ_PAIR_V2, which steers only the double-precision kernels.
/// Callers ask only once they have chosen an AVX2 pair kernel.
bool pair_v2_f32_requested();

}  // namespace kq::f32lane
