#include "kq/ir/kernels/index_kernels.h"

#include "kq/ir/kernels/swap_blocks.h"

namespace kq {

void par_swap_blocks(std::uint64_t d, std::uint64_t e, std::complex<double>* amps, std::uint64_t pieces,
                     bool parallel) {
  par_swap_blocks_with(d, e, amps, pieces, parallel,
                       [](std::complex<double>* v, std::uint64_t a, std::uint64_t b, std::uint64_t count) {
                         simd::swap_blocks(v, a, b, count);
                       });
}

}  // namespace kq
