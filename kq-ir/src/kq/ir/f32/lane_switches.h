#pragma once
// The process-wide switch of the single-precision lane. It is decided on its first call
// (possibly on a pool thread) and never changes afterwards; concurrent first callers store
// the same answer.
namespace kq::f32lane {

/// True when KQ_F32 is exactly "1" (set, valid UTF-8, the one character 1): the Python
/// `simulate` then runs the lane. The answer of the first call holds for the process.
bool f32_requested();

}  // namespace kq::f32lane
