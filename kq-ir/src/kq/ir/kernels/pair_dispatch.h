#pragma once
// Choice of the one-qubit pair kernel for a span or chunk of amplitudes.
#include <complex>
#include <cstddef>

#include "kq/ir/kernels/complex_forms.h"

namespace kq {

/// Applies the 2x2 matrix `m` (m00, m01, m10, m11) to every pair (i, i + stride) of the
/// span, i with the stride bit clear. Processors without AVX2+FMA take the portable kernel,
/// and so do double-precision spans shorter than KQ_PAIR_MIN (default 4096; single-precision
/// spans have no threshold); otherwise the AVX2 kernel of the version the amplitude type's
/// switch selects (KQ_PAIR_V2, KQ_PAIR_V2_F32), the stride-1 form at stride 1. `stride` is
/// a power of two and `length` a multiple of 2 * stride.
template <simd::Amplitude Amp>
void apply_pair_dispatch(Amp* amps, std::size_t length, std::size_t stride, const Amp* m);

/// Per-chunk body of parallel one-qubit updates: as apply_pair_dispatch but without the
/// length threshold, so every chunk takes an AVX2 kernel when SIMD is on. The chunk holds
/// whole blocks of 2 * `stride` amplitudes.
void apply_pair_dispatch_chunk(std::size_t stride, const std::complex<double>* m, std::complex<double>* chunk,
                               std::size_t chunk_length);

}  // namespace kq
