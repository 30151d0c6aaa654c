#pragma once
// The portable rounding form of a complex product, in double and in single precision, shared
// by every portable kernel and by the tails of the vector loops. Written out on real and
// imaginary parts: std::complex's operator* may take a recovery path for infinities and NaNs
// that the kernels must not.
#include <complex>

namespace kq::simd {

/// Plain product x*y: real rnd(rnd(xr*yr) - rnd(xi*yi)), imaginary rnd(rnd(xr*yi) + rnd(xi*yr)).
/// Relies on the build never contracting a product and a sum into one fma.
inline std::complex<double> mul_plain(std::complex<double> x, std::complex<double> y) {
  const double xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  return {xr * yr - xi * yi, xr * yi + xi * yr};
}

/// Pair update in the plain form: a' = m00*a + m01*b, b' = m10*a + m11*b, products formed
/// separately and then added once per component. `m` holds m00, m01, m10, m11.
inline void pair_plain(std::complex<double>& a, std::complex<double>& b, const std::complex<double>* m) {
  const std::complex<double> x = a, y = b;
  a = mul_plain(x, m[0]) + mul_plain(y, m[1]);
  b = mul_plain(x, m[2]) + mul_plain(y, m[3]);
}

/// Plain tails of the AVX2+FMA loops go through these out-of-line copies, compiled for the
/// baseline processor: inlined into an FMA function, the compiler's complex-product
/// pattern matching can turn the plain form into a fused one despite -ffp-contract=off.
[[gnu::noinline]] inline std::complex<double> mul_plain_tail(std::complex<double> x, std::complex<double> y) {
  return mul_plain(x, y);
}

/// Out-of-line pair_plain for the same reason.
[[gnu::noinline]] inline void pair_plain_tail(std::complex<double>& a, std::complex<double>& b,
                                              const std::complex<double>* m) {
  pair_plain(a, b, m);
}

/// The plain form in single precision (every rounding to single), for the lane's kernels.
inline std::complex<float> mul_plain(std::complex<float> x, std::complex<float> y) {
  const float xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  return {xr * yr - xi * yi, xr * yi + xi * yr};
}

/// Single-precision pair update in the plain form.
inline void pair_plain(std::complex<float>& a, std::complex<float>& b, const std::complex<float>* m) {
  const std::complex<float> x = a, y = b;
  a = mul_plain(x, m[0]) + mul_plain(y, m[1]);
  b = mul_plain(x, m[2]) + mul_plain(y, m[3]);
}

/// Out-of-line single-precision copies for the plain tails of AVX2+FMA loops.
[[gnu::noinline]] inline std::complex<float> mul_plain_tail(std::complex<float> x, std::complex<float> y) {
  return mul_plain(x, y);
}

/// Out-of-line single-precision pair_plain for the same reason.
[[gnu::noinline]] inline void pair_plain_tail(std::complex<float>& a, std::complex<float>& b,
                                              const std::complex<float>* m) {
  pair_plain(a, b, m);
}

}  // namespace kq::simd
