// AVX2+FMA forms of the one-qubit pair kernels, written once over the register shapes of
// registers_avx2.h: two double- or four single-precision amplitudes per 256-bit register;
// unaligned loads and stores, no allocation.
#include <immintrin.h>

#include <complex>
#include <type_traits>

#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/complex_forms_avx2.h"
#include "kq/ir/kernels/pair_kernels.h"
#include "kq/ir/kernels/registers_avx2.h"

namespace kq::simd {
namespace {

/// A factor in form A: its value per amplitude slot (re, im) and the (im, re) copy.
template <typename S>
struct FormA {
  using V = typename S::V;
  V y, y_swap;
  KQ_AVX2 static FormA of(V v) { return {v, S::exchange(v)}; }
  KQ_AVX2 V times(V x) const { return mul_form_a(x, y, y_swap); }
};

/// A factor in form B: its real and its imaginary part in both lanes of every slot.
template <typename S>
struct FormB {
  using V = typename S::V;
  V re, im;
  KQ_AVX2 static FormB of(V v) { return {S::dup_re(v), S::dup_im(v)}; }
  KQ_AVX2 V times(V x) const { return mul_form_b(x, re, im); }
};

/// The four matrix entries, each in every slot.
template <template <typename> class Form, typename S>
struct Matrix {
  Form<S> e[4];
  KQ_AVX2 static Matrix load(const typename S::Amp* m) {
    Matrix r;
    for (int k = 0; k < 4; ++k) r.e[k] = Form<S>::of(S::entry(m + k));
    return r;
  }
};

/// a' = m00*a + m01*b, b' = m10*a + m11*b on the registers at lo and hi.
template <typename S, typename M>
KQ_AVX2 inline void pair_registers(typename S::Amp* lo, typename S::Amp* hi, const M& m) {
  const typename S::V a = S::load(lo), b = S::load(hi);
  S::store(lo, S::add(m.e[0].times(a), m.e[1].times(b)));
  S::store(hi, S::add(m.e[2].times(a), m.e[3].times(b)));
}

/// Pairs at stride >= 2: inside each block two wide registers per step, then one, then (in
/// single precision) a half register.
template <template <typename> class Form, typename Amp>
KQ_AVX2 inline void wide_kernel(Amp* amps, std::size_t length, std::size_t stride, const Amp* m) {
  using W = typename Registers<Amp>::Wide;
  using H = typename Registers<Amp>::Half;
  const std::size_t blocks = pair_block_count(length, stride);
  if (stride < 2) return;
  const auto mw = Matrix<Form, W>::load(m);
  [[maybe_unused]] const auto mh = [m]() KQ_AVX2 {
    if constexpr (std::is_void_v<H>) {
      return 0;
    } else {
      return Matrix<Form, H>::load(m);
    }
  }();
  for (std::size_t k = 0; k < blocks; ++k) {
    Amp* lo = amps + 2 * stride * k;
    Amp* hi = lo + stride;
    std::size_t j = 0;
    for (; j + 2 * W::L <= stride; j += 2 * W::L) {
      pair_registers<W>(lo + j, hi + j, mw);
      pair_registers<W>(lo + j + W::L, hi + j + W::L, mw);
    }
    for (; j + W::L <= stride; j += W::L) pair_registers<W>(lo + j, hi + j, mw);
    if constexpr (!std::is_void_v<H>) {
      if (j < stride) pair_registers<H>(lo + j, hi + j, mh);
    }
  }
}

/// Stride 1: a register holds whole pairs (a0 b0 a1 b1 ...). With the pair-exchanged copy
/// (b0 a0 b1 a1 ...), a' = m00 a + m01 b and b' = m11 b + m10 a come out in place as
/// x * (m00, m11, ...) + x_exchanged * (m01, m10, ...); the sum of two rounded products does
/// not depend on their order. Four amplitudes per step, then a final pair in the plain form.
template <template <typename> class Form, typename Amp>
KQ_AVX2 inline void low_kernel(Amp* amps, std::size_t length, const Amp* m) {
  using W = typename Registers<Amp>::Wide;
  Amp d[W::L], o[W::L];
  for (std::uint64_t l = 0; l < W::L; ++l) {
    d[l] = l % 2 == 0 ? m[0] : m[3];
    o[l] = l % 2 == 0 ? m[1] : m[2];
  }
  const Form<W> fd = Form<W>::of(W::load(d)), fo = Form<W>::of(W::load(o));
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    for (std::size_t r = 0; r < 4; r += W::L) {
      const typename W::V x = W::load(amps + i + r);
      W::store(amps + i + r, W::add(fd.times(x), fo.times(W::swap_pairs(x))));
    }
  }
  if (i + 2 <= length) pair_plain_tail(amps[i], amps[i + 1], m);
}

}  // namespace

template <Amplitude Amp>
KQ_AVX2 void apply_1q_avx2(Amp* amps, std::size_t length, std::size_t stride, const Amp* m) {
  wide_kernel<FormA>(amps, length, stride, m);
}

template <Amplitude Amp>
KQ_AVX2 void apply_1q_avx2_v2(Amp* amps, std::size_t length, std::size_t stride, const Amp* m) {
  wide_kernel<FormB>(amps, length, stride, m);
}

template <Amplitude Amp>
KQ_AVX2 void apply_1q_low_avx2(Amp* amps, std::size_t length, const Amp* m) {
  low_kernel<FormA>(amps, length, m);
}

template <Amplitude Amp>
KQ_AVX2 void apply_1q_low_avx2_v2(Amp* amps, std::size_t length, const Amp* m) {
  low_kernel<FormB>(amps, length, m);
}

#define KQ_PAIR_KERNELS(Amp)                                                          \
  template void apply_1q_avx2(Amp*, std::size_t, std::size_t, const Amp*);            \
  template void apply_1q_avx2_v2(Amp*, std::size_t, std::size_t, const Amp*);         \
  template void apply_1q_low_avx2(Amp*, std::size_t, const Amp*);                     \
  template void apply_1q_low_avx2_v2(Amp*, std::size_t, const Amp*);
KQ_PAIR_KERNELS(std::complex<double>)
KQ_PAIR_KERNELS(std::complex<float>)
#undef KQ_PAIR_KERNELS

}  // namespace kq::simd
