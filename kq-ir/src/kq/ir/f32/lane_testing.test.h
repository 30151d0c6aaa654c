#pragma once
// Test-only helpers of the lane: a scalar emulation of the single-precision rounding forms,
// transcribed from their definitions with std::fma on floats, so the kernels can be checked
// bit for bit; random values; bitwise comparison.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace kq::f32lane::testing {

using cf = std::complex<float>;

enum class Form { kPlain, kA, kB };

/// x*y in form `f` (x the amplitude, y the matrix entry or phase), single precision.
inline cf mul(Form f, cf x, cf y) {
  const float xr = x.real(), xi = x.imag(), yr = y.real(), yi = y.imag();
  switch (f) {
    case Form::kPlain: {
      const float rr = xr * yr, ii = xi * yi, ri = xr * yi, ir = xi * yr;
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
inline void pair(Form f, cf& a, cf& b, const cf* m) {
  const cf x = a, y = b;
  const cf p0 = mul(f, x, m[0]), p1 = mul(f, y, m[1]), p2 = mul(f, x, m[2]), p3 = mul(f, y, m[3]);
  a = {p0.real() + p1.real(), p0.imag() + p1.imag()};
  b = {p2.real() + p3.real(), p2.imag() + p3.imag()};
}

/// Values with random mantissas in [-1, 1), so products are rarely exact.
inline std::vector<cf> random_values(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  std::vector<cf> v(n);
  for (auto& x : v) x = {u(rng), u(rng)};
  return v;
}

/// Bit-for-bit equality of two amplitude lists (distinguishes -0.0, compares NaN payloads).
template <typename A, typename B>
bool same_bits(const A& a, const B& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cf)) == 0;
}

/// Index of the first element whose bits differ, or -1.
template <typename A, typename B>
long first_difference(const A& a, const B& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(cf)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

}  // namespace kq::f32lane::testing
