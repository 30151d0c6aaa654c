#pragma once
// Exchange of two runs of amplitudes, 32 bytes from each side per step.
#include <complex>
#include <cstddef>

namespace kq::simd {

/// Exchanges amps[a + j] and amps[b + j] for j in [0, count). The two runs must not
/// overlap. Uses AVX: call only when kq::simd_enabled() answers true (swap element by
/// element otherwise).
void swap_blocks(std::complex<double>* amps, std::size_t a, std::size_t b, std::size_t count);

}  // namespace kq::simd
