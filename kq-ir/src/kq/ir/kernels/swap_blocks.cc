/*
 * Exchanges two non-overlapping runs of amplitudes: widest registers first, then the half register
 * in single precision, then one element, each stage resuming at the index where the last one
 * stopped.
 */
#include "kq/ir/kernels/swap_blocks.h"

#include <complex>
#include <type_traits>
#include <utility>

#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {
namespace {

template <typename S>
KQ_AVX2 inline std::size_t swap_registers(typename S::Amp* pa, typename S::Amp* pb, std::size_t j,
                                          std::size_t count) {
  // The loop stops once fewer than S::L amplitudes remain and returns the first unswapped index;
  // in single precision, count 7 leaves j = 4.
  for (; j + S::L <= count; j += S::L) {
    const typename S::V x = S::load(pa + j), y = S::load(pb + j);
    S::store(pa + j, y);
    S::store(pb + j, x);
  }
  return j;
}

}  // namespace

template <Amplitude Amp>
KQ_AVX2 void swap_blocks(Amp* amps, std::size_t a, std::size_t b, std::size_t count) {
  using H = typename Registers<Amp>::Half;
  std::size_t j = swap_registers<typename Registers<Amp>::Wide>(amps + a, amps + b, 0, count);
  // Continuing that example, F128 swaps amplitudes 4 and 5 and j becomes 6, so at most one
  // amplitude is left for the scalar swap.
  if constexpr (!std::is_void_v<H>) j = swap_registers<H>(amps + a, amps + b, j, count);
  if (j < count) std::swap(amps[a + j], amps[b + j]);
}

template void swap_blocks(std::complex<double>*, std::size_t, std::size_t, std::size_t);
template void swap_blocks(std::complex<float>*, std::size_t, std::size_t, std::size_t);

}  // namespace kq::simd
