// AVX2+FMA forms of the table and run multiplies, written once over the register shapes:
// two double- or four single-precision amplitudes per 256-bit step.
#include <complex>

#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {

template <Amplitude Amp>
KQ_AVX2 void scale_by_table_avx2(Amp* amps, const Amp* table, std::size_t length, std::size_t start,
                                 std::size_t period) {
  using W = typename Registers<Amp>::Wide;
  const std::size_t mask = period - 1;
  std::size_t i = 0;
  for (; i + W::L <= length; i += W::L) {
    // A register of consecutive entries from k in one load; past the period's end they are
    // the padded copies.
    const typename W::V y = W::load(table + ((start + i) & mask));
    W::store(amps + i, mul_form_a(W::load(amps + i), y, W::exchange(y)));
  }
  for (; i < length; ++i) amps[i] = mul_plain_tail(amps[i], table[(start + i) & mask]);
}

template <Amplitude Amp>
KQ_AVX2 void scale_run_avx2(Amp* amps, std::size_t length, typename Amp::value_type re,
                            typename Amp::value_type im) {
  using W = typename Registers<Amp>::Wide;
  const Amp phase(re, im);
  const typename W::V y = W::entry(&phase);
  const typename W::V y_swap = W::exchange(y);
  std::size_t i = 0;
  for (; i + 2 * W::L <= length; i += 2 * W::L) {
    const typename W::V x0 = W::load(amps + i), x1 = W::load(amps + i + W::L);
    W::store(amps + i, mul_form_a(x0, y, y_swap));
    W::store(amps + i + W::L, mul_form_a(x1, y, y_swap));
  }
  if (i + W::L <= length) {
    W::store(amps + i, mul_form_a(W::load(amps + i), y, y_swap));
    i += W::L;
  }
  for (; i < length; ++i) amps[i] = mul_plain_tail(amps[i], phase);
}

#define KQ_DIAG_KERNELS_AVX2(Amp)                                                                          \
  template void scale_by_table_avx2(Amp*, const Amp*, std::size_t, std::size_t, std::size_t);              \
  template void scale_run_avx2(Amp*, std::size_t, typename Amp::value_type, typename Amp::value_type);
KQ_DIAG_KERNELS_AVX2(std::complex<double>)
KQ_DIAG_KERNELS_AVX2(std::complex<float>)
#undef KQ_DIAG_KERNELS_AVX2

}  // namespace kq::simd
