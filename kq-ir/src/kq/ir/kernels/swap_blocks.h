#pragma once
// Exchange of two runs of amplitudes, a whole 256-bit register from each side per step.
#include <cstddef>

#include "kq/ir/kernels/avx2_target.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::simd {

/// Exchanges amps[a + j] and amps[b + j] for j in [0, count): whole registers, then (in
/// single precision) a half register, then value by value. The two runs must not overlap.
/// Uses AVX: call only when kq::simd_enabled() answers true (swap element by element
/// otherwise).
template <Amplitude Amp>
KQ_AVX2 void swap_blocks(Amp* amps, std::size_t a, std::size_t b, std::size_t count);

}  // namespace kq::simd
