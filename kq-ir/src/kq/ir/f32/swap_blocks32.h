#pragma once
// Exchange of two runs of single-precision amplitudes, and the parallel X-gate exchange.
#include <cstddef>
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::f32lane {

/// Exchanges amps[a + j] and amps[b + j] for j in [0, count): four values per step, then
/// two, then one. The runs must not overlap. Uses AVX: call only when kq::simd_enabled()
/// answers true.
void swap_blocks(c32* amps, std::size_t a, std::size_t b, std::size_t count);

/// For each piece i in [0, pieces), exchanges [i*d, i*d + e) with [i*d + e, i*d + 2e)
/// (2e <= d): with `swap_blocks` when SIMD is on and e >= 2, value by value otherwise.
/// Pieces run on the pool when `parallel`.
void par_swap_blocks(std::uint64_t d, std::uint64_t e, c32* amps, std::uint64_t pieces, bool parallel = true);

}  // namespace kq::f32lane
