#pragma once
// Choice of the one-qubit pair kernel for a span or chunk of amplitudes.
#include <complex>
#include <cstddef>

namespace kq {

/// Applies the 2x2 matrix `m` (m00, m01, m10, m11) to every pair (i, i + stride) of the
/// span, i with the stride bit clear. Short spans (length below KQ_PAIR_MIN, default 4096)
/// and processors without AVX2+FMA take the portable kernel; otherwise the AVX2 kernel of
/// the version KQ_PAIR_V2 selects, the stride-1 form at stride 1. `stride` is a power of
/// two and `length` a multiple of 2 * stride.
void apply_pair_dispatch(std::complex<double>* amps, std::size_t length, std::size_t stride,
                         const std::complex<double>* m);

/// Per-chunk body of parallel one-qubit updates: as apply_pair_dispatch but without the
/// length threshold, so every chunk takes an AVX2 kernel when SIMD is on. The chunk holds
/// whole blocks of 2 * `stride` amplitudes.
void apply_pair_dispatch_chunk(std::size_t stride, const std::complex<double>* m, std::complex<double>* chunk,
                               std::size_t chunk_length);

}  // namespace kq
