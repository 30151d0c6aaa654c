/*
 * Checks the one-qubit pair kernels directly, in double and single precision. Each kernel in the
 * table must reproduce its rounding form bit for bit over many lengths and strides, which are
 * emulated by emulate_pairs. A guard test shows that random data gives different bits in the three
 * forms, so that check can catch a wrong form. The portable kernel is also compared with a dense
 * long-double operator. Identity and Pauli-X matrices must keep or exchange every pair exactly,
 * and a stride that is not a power of two must stop the call. AVX2 kernels are skipped on
 * processors without AVX2 and FMA.
 */
#include "kq/ir/kernels/pair_kernels.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/form_emulation.test.h"

namespace kq {
namespace {

using test::Form;
using test::PairShape;

template <typename Amp>
struct PairKernel {
  const char* name;
  bool avx2;
  PairShape shape;
  Form form;
  // One signature for all kernels; the stride-1 kernels are wrapped below in lambdas that drop the
  // stride.
  void (*run)(Amp*, std::size_t, std::size_t, const Amp*);
};

template <typename Amp>
std::vector<PairKernel<Amp>> kernels() {
  return {
      {"scalar", false, PairShape::kAnyStride, Form::kPlain, simd::apply_1q_scalar<Amp>},
      {"avx2", true, PairShape::kWideStride, Form::kA, simd::apply_1q_avx2<Amp>},
      {"avx2_v2", true, PairShape::kWideStride, Form::kB, simd::apply_1q_avx2_v2<Amp>},
      {"low_avx2", true, PairShape::kStrideOne, Form::kA,
       [](Amp* a, std::size_t n, std::size_t, const Amp* m) { simd::apply_1q_low_avx2(a, n, m); }},
      {"low_avx2_v2", true, PairShape::kStrideOne, Form::kB,
       [](Amp* a, std::size_t n, std::size_t, const Amp* m) { simd::apply_1q_low_avx2_v2(a, n, m); }},
  };
}

template <typename Amp>
bool runnable(const PairKernel<Amp>& k) {
  return !k.avx2 || cpu_has_avx2_fma();
}

// Strides on both sides of the register widths (two amplitudes in double precision, four
// in single).
template <typename Amp>
std::vector<std::size_t> strides_for(const PairKernel<Amp>& k) {
  if (k.shape == PairShape::kStrideOne) return {1};
  std::vector<std::size_t> s;
  // Strides 1, 2, 4, ..., 1024, so the wide kernels are run both below and above the register
  // widths, and at stride 1, where they do nothing.
  for (std::size_t t = 0; t <= 10; ++t) s.push_back(std::size_t{1} << t);
  return s;
}

// Lengths of whole states (2^n) and of spans with a trailing partial block or a length
// of 2 mod 4 (the stride-1 kernels' final plain pair).
const std::size_t kLengths[] = {0, 2, 4, 6, 8, 10, 12, 16, 18, 24, 32, 40, 64, 96, 128, 200, 512, 1024, 2054};

template <typename Amp>
class PairKernels : public ::testing::Test {};
TYPED_TEST_SUITE(PairKernels, test::AmplitudeTypes);

TYPED_TEST(PairKernels, EveryKernelMatchesItsRoundingFormBitForBit) {
  using Amp = TypeParam;
  std::mt19937_64 rng(0x5eed0001);
  for (const auto& k : kernels<Amp>()) {
    if (!runnable(k)) continue;
    // A length below 2 * stride has no whole block, so the span must come back unchanged; length 0
    // checks the empty span.
    for (std::size_t len : kLengths) {
      for (std::size_t stride : strides_for(k)) {
        const std::vector<Amp> in = test::random_values<Amp>(len, rng);
        const std::vector<Amp> m = test::random_values<Amp>(4, rng);
        std::vector<Amp> out = in;
        k.run(out.data(), out.size(), stride, m.data());
        const auto want = test::emulate_pairs(k.shape, k.form, in, stride, m.data());
        ASSERT_TRUE(test::same_bits(out, want))
            << k.name << " length " << len << " stride " << stride << ": first difference at "
            << test::first_difference(out, want);
      }
    }
  }
}

// Guards the test above: on such data the three forms really give different bits, so
// a kernel computing the wrong form cannot pass.
TYPED_TEST(PairKernels, RandomDataTellsTheFormsApart) {
  using Amp = TypeParam;
  std::mt19937_64 rng(0x5eed0002);
  const std::vector<Amp> in = test::random_values<Amp>(1024, rng);
  const std::vector<Amp> m = test::random_values<Amp>(4, rng);
  const auto plain = test::emulate_pairs(PairShape::kAnyStride, Form::kPlain, in, 4, m.data());
  const auto a = test::emulate_pairs(PairShape::kAnyStride, Form::kA, in, 4, m.data());
  const auto b = test::emulate_pairs(PairShape::kAnyStride, Form::kB, in, 4, m.data());
  EXPECT_FALSE(test::same_bits(plain, a));
  EXPECT_FALSE(test::same_bits(plain, b));
  EXPECT_FALSE(test::same_bits(a, b));
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(a[i].real(), b[i].real()) << i;  // A and B share the real part
}

// Independent of the pair formula: the full 2^n x 2^n operator I (x) U (x) I in long
// double, applied as a matrix-vector product.
TYPED_TEST(PairKernels, PortableKernelAgreesWithDenseOperator) {
  using Amp = TypeParam;
  using ld = std::complex<long double>;
  // Looser in single precision, where one rounding step is around 1e-7 rather than 1e-16.
  const double tolerance = std::is_same_v<Amp, std::complex<double>> ? 1e-15 : 1e-6;
  std::mt19937_64 rng(0x5eed0003);
  for (unsigned n = 1; n <= 5; ++n) {
    const std::size_t dim = std::size_t{1} << n;
    for (unsigned t = 0; t < n; ++t) {
      const std::vector<Amp> in = test::random_values<Amp>(dim, rng);
      const std::vector<Amp> m = test::random_values<Amp>(4, rng);
      std::vector<Amp> out = in;
      simd::apply_1q_scalar(out.data(), dim, std::size_t{1} << t, m.data());
      for (std::size_t r = 0; r < dim; ++r) {
        ld acc = 0;
        for (std::size_t c = 0; c < dim; ++c) {
          // Column c contributes to row r only when the two indices differ at most in bit t.
          if ((r ^ c) & ~(std::size_t{1} << t)) continue;  // other qubits must agree
          // The matrix entry is chosen by bit t of the row and of the column. For example, with t
          // = 1, r = 2 and c = 0 it is m[2 * 1 + 0], m10.
          acc += ld(m[2 * ((r >> t) & 1) + ((c >> t) & 1)]) * ld(in[c]);
        }
        EXPECT_NEAR(out[r].real(), static_cast<double>(acc.real()), tolerance) << "n " << n << " t " << t << " r " << r;
        EXPECT_NEAR(out[r].imag(), static_cast<double>(acc.imag()), tolerance) << "n " << n << " t " << t << " r " << r;
      }
    }
  }
}

TYPED_TEST(PairKernels, IdentityKeepsAndPauliXExchangesEveryPairExactly) {
  using Amp = TypeParam;
  const Amp identity[4] = {Amp(1), Amp(0), Amp(0), Amp(1)};
  const Amp pauli_x[4] = {Amp(0), Amp(1), Amp(1), Amp(0)};
  std::mt19937_64 rng(0x5eed0004);
  for (const auto& k : kernels<Amp>()) {
    if (!runnable(k)) continue;
    for (std::size_t stride : strides_for(k)) {
      // The wide-stride AVX2 kernels do nothing at stride 1, so no exchange is expected from them
      // there.
      if (k.shape == PairShape::kWideStride && stride < 2) continue;
      // Two whole blocks. For example, stride 4 gives length 8 + 8 = 16, and the stride-1 kernels
      // get 4 + 2 = 6 to include their final plain pair.
      const std::size_t len = 4 * stride + 2 * (k.shape == PairShape::kStrideOne);  // stride 1: a final pair too
      const std::vector<Amp> in = test::random_values<Amp>(len, rng);
      std::vector<Amp> out = in;
      k.run(out.data(), len, stride, identity);
      EXPECT_TRUE(test::same_bits(out, in)) << k.name << " identity, stride " << stride;
      out = in;
      k.run(out.data(), len, stride, pauli_x);
      std::vector<Amp> swapped = in;
      // Pauli-X exchanges i with i ^ stride. The products are by exactly 0 and 1, so every
      // rounding form must give the input bits unchanged.
      for (std::size_t i = 0; i < len; ++i) swapped[i] = in[i ^ stride];
      EXPECT_TRUE(test::same_bits(out, swapped)) << k.name << " X, stride " << stride;
    }
  }
}

TYPED_TEST(PairKernels, StrideThatIsNotAPowerOfTwoStopsTheCall) {
  using Amp = TypeParam;
  std::vector<Amp> v(16, Amp(1, 1));
  const Amp m[4] = {Amp(1), Amp(0), Amp(0), Amp(1)};
  for (const auto& k : kernels<Amp>()) {
    // The stride-1 kernels ignore the stride argument, so they are not run here.
    if (!runnable(k) || k.shape == PairShape::kStrideOne) continue;
    // 0, 3 and 6 are not powers of two; 0 also has no set bit at all.
    for (std::size_t stride : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
      EXPECT_THROW(k.run(v.data(), v.size(), stride, m), InternalFailure) << k.name << " stride " << stride;
    }
  }
}

}  // namespace
}  // namespace kq
