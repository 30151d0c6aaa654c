#pragma once
// The plain rounding form of a single-precision complex product, used by every portable
// lane kernel and by the tails of its vector loops. Written on real and imaginary parts:
// std::complex's operator* may take a recovery path for infinities and NaNs.
#include <complex>

namespace kq::f32lane {

using c32 = std::complex<float>;

/// Plain product x*y: real rnd(rnd(xr*yr) - rnd(xi*yi)), imaginary rnd(rnd(xr*yi) +
/// rnd(xi*yr)), every rounding to single precision. Relies on the build never contracting.
inline c32 mul_plain(c32 x, c32 y) {
  const float xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  return {xr * yr - xi * yi, xr * yi + xi * yr};
}

/// Pair update in the plain form: a' = m00*a + m01*b, b' = m10*a + m11*b, one addition per
/// component. `m` holds m00, m01, m10, m11.
inline void pair_plain(c32& a, c32& b, const c32* m) {
  const c32 x = a, y = b;
  a = mul_plain(x, m[0]) + mul_plain(y, m[1]);
  b = mul_plain(x, m[2]) + mul_plain(y, m[3]);
}

/// Out-of-line copies for the plain tails of AVX2+FMA loops: inlined into an FMA function
/// the compiler may fuse the plain form's products despite -ffp-contract=off.
[[gnu::noinline]] inline c32 mul_plain_tail(c32 x, c32 y) { return mul_plain(x, y); }

/// Out-of-line pair_plain for the same reason.
[[gnu::noinline]] inline void pair_plain_tail(c32& a, c32& b, const c32* m) { pair_plain(a, b, m); }

/// A double-precision complex value narrowed to single precision, each part rounded to
/// nearest.
inline c32 narrow(std::complex<double> z) {
  return {static_cast<float>(z.real()), static_cast<float>(z.imag())};
}

}  // namespace kq::f32lane
