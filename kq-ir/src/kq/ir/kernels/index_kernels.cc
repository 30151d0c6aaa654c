/*
 * Instantiates the X-gate block exchange for both precisions: par_swap_blocks hands
 * par_swap_blocks_with a lambda that moves each run pair through simd::swap_blocks whenever its
 * vector path is taken.
 */
#include "kq/ir/kernels/index_kernels.h"

#include "kq/ir/kernels/swap_blocks.h"

namespace kq {

template <simd::Amplitude Amp>
void par_swap_blocks(std::uint64_t d, std::uint64_t e, Amp* amps, std::uint64_t pieces, bool parallel) {
  par_swap_blocks_with(d, e, amps, pieces, parallel, [](Amp* v, std::uint64_t a, std::uint64_t b, std::uint64_t count) {
    simd::swap_blocks(v, a, b, count);
  });
}

template void par_swap_blocks(std::uint64_t, std::uint64_t, std::complex<double>*, std::uint64_t, bool);
template void par_swap_blocks(std::uint64_t, std::uint64_t, std::complex<float>*, std::uint64_t, bool);

}  // namespace kq
