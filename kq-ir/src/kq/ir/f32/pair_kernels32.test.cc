/*
 * Checks the lane's pair kernels bit for bit against the rounding-form emulation. It covers every
 * kernel over many lengths and strides, shows that the forms really differ, checks that identity
 * and X are exact, and checks that the dispatcher follows SIMD and KQ_PAIR_V2_F32 in fresh
 * processes. Each Kernel entry carries its shape and form so the emulation knows which result to
 * expect. AVX2 entries are skipped on machines without AVX2+FMA.
 */
#include "kq/ir/f32/pair_kernels32.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/f32/lane_switches.h"
#include "kq/ir/f32/lane_testing.test.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/kernels/fresh_process.test.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/pair_dispatch.h"

namespace kq::f32lane {
namespace {

using testing::cf;
using testing::Form;

using test::PairShape;

// One row per kernel: whether it needs AVX2, which strides it accepts, and the rounding form its
// result must match.
struct Kernel {
  const char* name;
  bool avx2;
  PairShape shape;
  Form form;
  void (*run)(c32*, std::size_t, std::size_t, const c32*);
};

// The stride-one kernels take no stride, so their lambdas drop it to fit the common signature.
const Kernel kKernels[] = {
    {"scalar", false, PairShape::kAnyStride, Form::kPlain, apply_1q_scalar},
    {"avx2", true, PairShape::kWideStride, Form::kA, apply_1q_avx2},
    {"avx2_v2", true, PairShape::kWideStride, Form::kB, apply_1q_avx2_v2},
    {"low_avx2", true, PairShape::kStrideOne, Form::kA,
     [](c32* a, std::size_t n, std::size_t, const c32* m) { apply_1q_low_avx2(a, n, m); }},
    {"low_avx2_v2", true, PairShape::kStrideOne, Form::kB,
     [](c32* a, std::size_t n, std::size_t, const c32* m) { apply_1q_low_avx2_v2(a, n, m); }},
};

// Lengths of whole states and of spans with a trailing partial block or a length of
// 2 mod 4; strides on both sides of the four-amplitude register width.
const std::size_t kLengths[] = {0, 2, 4, 6, 8, 10, 12, 16, 18, 24, 32, 40, 64, 96, 128, 200, 512, 1024, 2054};

TEST(LanePairKernels, EveryKernelMatchesItsRoundingFormBitForBit) {
  // A fixed seed makes every failure reproducible.
  std::mt19937_64 rng(0xf32a0001);
  for (const Kernel& k : kKernels) {
    if (k.avx2 && !cpu_has_avx2_fma()) continue;
    for (std::size_t len : kLengths) {
      // Stride-one kernels run only at stride 1; the others run at strides up to 1024, which
      // exceeds most lengths, so spans with no whole block are covered too.
      for (std::size_t t = 0; t <= (k.shape == PairShape::kStrideOne ? 0 : 10); ++t) {
        const std::size_t stride = std::size_t{1} << t;
        const std::vector<cf> in = testing::random_values(len, rng);
        // Each case draws a fresh input and a fresh matrix, so no case reuses another's values.
        const std::vector<cf> m = testing::random_values(4, rng);
        std::vector<cf> out = in;
        k.run(out.data(), out.size(), stride, m.data());
        // The expected values come from emulating the kernel's own shape and form on the untouched
        // input.
        const std::vector<cf> want = test::emulate_pairs(k.shape, k.form, in, stride, m.data());
        ASSERT_TRUE(testing::same_bits(out, want))
            << k.name << " length " << len << " stride " << stride << ": first difference at "
            << testing::first_difference(out, want);
      }
    }
  }
}

// The forms really differ on these inputs, so the test above tells them apart.
TEST(LanePairKernels, FormsDifferOnRandomInputs) {
  std::mt19937_64 rng(0xf32a0002);
  // 256 random products give plenty of chances for the roundings to disagree.
  const std::vector<cf> x = testing::random_values(256, rng), y = testing::random_values(256, rng);
  int a_vs_plain = 0, a_vs_b = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    a_vs_plain += testing::mul(Form::kA, x[i], y[i]) != testing::mul(Form::kPlain, x[i], y[i]);
    a_vs_b += testing::mul(Form::kA, x[i], y[i]) != testing::mul(Form::kB, x[i], y[i]);
  }
  // If either count were zero, the bitwise test could not tell the forms apart.
  EXPECT_GT(a_vs_plain, 0);
  EXPECT_GT(a_vs_b, 0);
}

// Identity keeps finite values; X exchanges the members of every pair exactly.
TEST(LanePairKernels, IdentityAndExchangeAreExact) {
  std::mt19937_64 rng(0xf32a0003);
  // With entries 0 and 1, every product is exact and every sum adds zero, so all forms must return
  // their input unchanged.
  const cf id[4] = {{1, 0}, {0, 0}, {0, 0}, {1, 0}};
  const cf x[4] = {{0, 0}, {1, 0}, {1, 0}, {0, 0}};
  for (const Kernel& k : kKernels) {
    if (k.avx2 && !cpu_has_avx2_fma()) continue;
    // Stride 4 makes the wide kernels take exactly one four-pair register step per block, with no
    // two-pair step or tail.
    const std::size_t stride = k.shape == PairShape::kStrideOne ? 1 : 4;
    const std::vector<cf> in = testing::random_values(64, rng);
    std::vector<cf> out = in;
    k.run(out.data(), out.size(), stride, id);
    EXPECT_TRUE(testing::same_bits(out, in)) << k.name;
    out = in;
    k.run(out.data(), out.size(), stride, x);
    // Pairs are checked block by block, each block holding 2 * stride amplitudes.
    for (std::size_t b = 0; b < in.size(); b += 2 * stride) {
      for (std::size_t j = 0; j < stride; ++j) {
        ASSERT_EQ(out[b + j], in[b + j + stride]) << k.name;
        ASSERT_EQ(out[b + j + stride], in[b + j]) << k.name;
      }
    }
  }
}

// The dispatcher's choice, seen through the rounding of its result: with SIMD on every span
// length (two amplitudes included) goes to the AVX2 form of the lane's own version switch;
// KQ_PAIR_MIN and KQ_PAIR_V2 change nothing. Switches are cached, so each case runs in a
// fresh process.
std::string check_dispatch(Form wide, Form low) {
  // This is called inside a fresh process, where the switches are read for the first time.
  std::mt19937_64 rng(0xf32a0004);
  std::string errors;
  for (std::size_t len : {std::size_t{2}, std::size_t{6}, std::size_t{64}, std::size_t{8192}}) {
    for (std::size_t stride : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
      // Cases with no whole pair block are skipped; for example, length 2 at stride 2 would need 4
      // amplitudes.
      if (2 * stride > len) continue;
      const std::vector<cf> in = testing::random_values(len, rng), m = testing::random_values(4, rng);
      std::vector<cf> out = in;
      apply_pair_dispatch(out.data(), len, stride, m.data());
      // Stride 1 must match the stride-one emulation in the low form, and every other stride the
      // any-stride emulation in the wide form.
      const std::vector<cf> want = stride == 1 ? test::emulate_pairs(PairShape::kStrideOne, low, in, 1, m.data())
                                               : test::emulate_pairs(PairShape::kAnyStride, wide, in, stride, m.data());
      if (!testing::same_bits(out, want)) {
        // Failures are collected as text; an empty string means every case matched.
        errors += "length " + std::to_string(len) + " stride " + std::to_string(stride) + "; ";
      }
    }
  }
  return errors;
}

struct DispatchCase {
  // Environment variables set in the fresh process before the first dispatch.
  test::EnvList env;
  bool needs_avx2;
  Form wide, low;
};

TEST(LanePairDispatch, FollowsSimdAndItsOwnVersionSwitchInFreshProcesses) {
  // " 1" is not exactly "1", so it leaves form A in place. KQ_NO_SIMD overrides the lane switch
  // and gives the plain form on both shapes.
  const DispatchCase cases[] = {
      {{}, true, Form::kA, Form::kA},
      {{{"KQ_PAIR_MIN", "100000"}}, true, Form::kA, Form::kA},
      {{{"KQ_PAIR_V2_F32", "1"}}, true, Form::kB, Form::kB},
      {{{"KQ_PAIR_V2", "1"}}, true, Form::kA, Form::kA},
      {{{"KQ_PAIR_V2_F32", " 1"}}, true, Form::kA, Form::kA},
      {{{"KQ_NO_SIMD", "1"}, {"KQ_PAIR_V2_F32", "1"}}, false, Form::kPlain, Form::kPlain},
  };
  for (const DispatchCase& c : cases) {
    // Only the KQ_NO_SIMD case runs without AVX2+FMA.
    if (c.needs_avx2 && !cpu_has_avx2_fma()) continue;
    test::expect_in_fresh_process(c.env, [&] {
      // The variable is cleared first so a value inherited from the test runner cannot decide a
      // case.
      unsetenv("KQ_PAIR_V2_F32");
      for (const auto& [name, value] : c.env) setenv(name, value, 1);
      return check_dispatch(c.wide, c.low);
    });
  }
}

// The double-precision version switch does not follow the lane's.
TEST(LanePairDispatch, LaneSwitchLeavesTheDoubleKernelsAlone) {
  // Without AVX2+FMA the lane switch is never read, so this test has nothing to check.
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA";
  test::expect_in_fresh_process({}, [] {
    setenv("KQ_PAIR_V2_F32", "1", 1);
    unsetenv("KQ_PAIR_V2");
    std::string errors;
    // Both switches are read in the same process: the lane switch must be on and the double switch
    // off.
    if (!pair_v2_f32_requested()) errors += "lane switch off; ";
    if (pair_v2_requested()) errors += "double switch on; ";
    return errors;
  });
}

}  // namespace
}  // namespace kq::f32lane
