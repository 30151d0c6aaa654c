#pragma once
// Test-only scalar emulation of the rounding forms of a complex product, transcribed
// from their definitions with std::fma, so kernels can be checked bit for bit; in double
// precision and in single precision. Brings the bit
// comparisons of base/same_bits.test.h along.
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/same_bits.test.h"

namespace kq::test {

using cd = std::complex<double>;

enum class Form { kPlain, kA, kB };

inline const char* form_name(Form f) { return f == Form::kPlain ? "plain" : f == Form::kA ? "A" : "B"; }

/// x*y in form `f` (x the amplitude, y the matrix entry or phase), every rounding to the
/// precision of R.
template <typename R>
std::complex<R> mul(Form f, std::complex<R> x, std::complex<R> y) {
  const R xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  switch (f) {
    case Form::kPlain: {
      const R rr = xr * yr, ii = xi * yi, ri = xr * yi, ir = xi * yr;
      return {rr - ii, ri + ir};
    }
    case Form::kA:
      return {std::fma(xr, yr, -(xi * yi)), std::fma(xr, yi, xi * yr)};
    case Form::kB:
      return {std::fma(xr, yr, -(xi * yi)), std::fma(xi, yr, xr * yi)};
  }
  return {};
}

/// (a, b) <- (m00 a + m01 b, m10 a + m11 b), products in form `f`, one addition each.
template <typename R>
void pair(Form f, std::complex<R>& a, std::complex<R>& b, const std::complex<R>* m) {
  const std::complex<R> x = a, y = b;
  const std::complex<R> p0 = mul(f, x, m[0]), p1 = mul(f, y, m[1]), p2 = mul(f, x, m[2]), p3 = mul(f, y, m[3]);
  a = {p0.real() + p1.real(), p0.imag() + p1.imag()};
  b = {p2.real() + p3.real(), p2.imag() + p3.imag()};
}

/// How a pair kernel walks its span: every whole block at any stride; only strides >= 2
/// (a stride-1 call changes nothing); stride 1 in steps of four amplitudes with a final
/// pair in the plain form.
enum class PairShape { kAnyStride, kWideStride, kStrideOne };

/// The result a pair kernel of this shape and form must produce, bit for bit.
template <typename R>
std::vector<std::complex<R>> emulate_pairs(PairShape shape, Form f, std::vector<std::complex<R>> v, std::size_t stride,
                                           const std::complex<R>* m) {
  if (shape == PairShape::kStrideOne) {
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
      pair(f, v[i], v[i + 1], m);
      pair(f, v[i + 2], v[i + 3], m);
    }
    if (i + 2 <= v.size()) pair(Form::kPlain, v[i], v[i + 1], m);
    return v;
  }
  if (shape == PairShape::kWideStride && stride < 2) return v;
  for (std::size_t b = 0; b + 2 * stride <= v.size(); b += 2 * stride) {
    for (std::size_t j = 0; j < stride; ++j) pair(f, v[b + j], v[b + j + stride], m);
  }
  return v;
}

/// Values with random mantissas in [-1, 1), so products are rarely exact.
template <typename Amp>
std::vector<Amp> random_values(std::size_t n, std::mt19937_64& rng) {
  using R = typename Amp::value_type;
  std::uniform_real_distribution<R> u(R(-1), R(1));
  std::vector<Amp> v(n);
  for (auto& x : v) x = {u(rng), u(rng)};
  return v;
}

/// The same in double precision.
inline std::vector<cd> random_amps(std::size_t n, std::mt19937_64& rng) { return random_values<cd>(n, rng); }

/// The amplitude types every kernel serves, for typed tests.
using AmplitudeTypes = ::testing::Types<std::complex<double>, std::complex<float>>;

}  // namespace kq::test
