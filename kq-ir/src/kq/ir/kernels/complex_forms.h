#pragma once
// The portable rounding form of a complex product, in double and in single precision, shared
// by every portable kernel and by the tails of the vector loops. Written out on real and
// imaginary parts: std::complex's operator* may take a recovery path for infinities and NaNs
// that the kernels must not.
#include <complex>
#include <type_traits>

namespace kq::simd {

template <typename T>
concept Precision = std::is_same_v<T, double> || std::is_same_v<T, float>;

/// The amplitude types of the kernels: a complex number in double or single precision.
template <typename A>
concept Amplitude = std::is_same_v<A, std::complex<double>> || std::is_same_v<A, std::complex<float>>;

/// Plain product x*y: real rnd(rnd(xr*yr) - rnd(xi*yi)), imaginary rnd(rnd(xr*yi) + rnd(xi*yr)),
/// every rounding in T. Relies on the build never contracting a product and a sum into one fma.
template <Precision T>
inline std::complex<T> mul_plain(std::complex<T> x, std::complex<T> y) {
  const T xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  return {xr * yr - xi * yi, xr * yi + xi * yr};
}

/// Pair update in the plain form: a' = m00*a + m01*b, b' = m10*a + m11*b, products formed
/// separately and then added once per component. `m` holds m00, m01, m10, m11.
template <Precision T>
inline void pair_plain(std::complex<T>& a, std::complex<T>& b, const std::complex<T>* m) {
  const std::complex<T> x = a, y = b;
  a = mul_plain(x, m[0]) + mul_plain(y, m[1]);
  b = mul_plain(x, m[2]) + mul_plain(y, m[3]);
}

/// Plain tails of the AVX2+FMA loops go through these out-of-line copies, compiled for the
/// baseline processor: inlined into an FMA function, the compiler's complex-product
/// pattern matching can turn the plain form into a fused one despite -ffp-contract=off.
template <Precision T>
[[gnu::noinline]] std::complex<T> mul_plain_tail(std::complex<T> x, std::complex<T> y) {
  return mul_plain(x, y);
}

/// Out-of-line pair_plain for the same reason.
template <Precision T>
[[gnu::noinline]] void pair_plain_tail(std::complex<T>& a, std::complex<T>& b, const std::complex<T>* m) {
  pair_plain(a, b, m);
}

}  // namespace kq::simd
