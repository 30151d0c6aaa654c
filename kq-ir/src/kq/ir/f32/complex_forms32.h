#pragma once
// The lane's amplitude type and its plain rounding form (real rnd(rnd(xr*yr) - rnd(xi*yi)),
// imaginary rnd(rnd(xr*yi) + rnd(xi*yr)), every rounding to single precision), shared with
// the double-precision kernels' single-precision overloads; and the narrowing of the plan's
// double-precision coefficients.
#include <complex>

#include "kq/ir/kernels/complex_forms.h"

namespace kq::f32lane {

using c32 = std::complex<float>;

using simd::mul_plain;
using simd::mul_plain_tail;
using simd::pair_plain;
using simd::pair_plain_tail;

/// A double-precision complex value narrowed to single precision, each part rounded to
/// nearest.
inline c32 narrow(std::complex<double> z) {
  return {static_cast<float>(z.real()), static_cast<float>(z.imag())};
}

}  // namespace kq::f32lane
