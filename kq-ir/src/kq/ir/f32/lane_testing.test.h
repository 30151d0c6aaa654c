#pragma once
// Test-only helpers of the lane: the rounding-form emulation and bitwise comparison of the
// double-precision kernels' tests, here on floats, and random single-precision values.
#include <complex>
#include <random>
#include <vector>

#include "kq/ir/kernels/form_emulation.test.h"

namespace kq::f32lane::testing {

using cf = std::complex<float>;

using kq::test::first_difference;
using kq::test::Form;
using kq::test::mul;
using kq::test::pair;
using kq::test::same_bits;

/// Values with random mantissas in [-1, 1), so products are rarely exact.
inline std::vector<cf> random_values(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  std::vector<cf> v(n);
  for (auto& x : v) x = {u(rng), u(rng)};
  return v;
}

}  // namespace kq::f32lane::testing
