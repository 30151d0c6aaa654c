/*
 * Checks that each call through apply_pair_dispatch or apply_pair_dispatch_chunk lands in the
 * kernel its rule names. Kernels are told apart by their output bits: each kernel has its own
 * rounding form and walk, and emulate_pairs reproduces them. Each scenario runs its calls in order
 * in a fresh process with its own environment, because the decisions are cached once per process.
 * run_calls also checks that the random data really separates the expected kernel from the other
 * candidates.
 */
#include "kq/ir/kernels/pair_dispatch.h"

#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/fresh_process.test.h"

namespace kq {
namespace {

using test::cd;
using test::Form;
using test::PairShape;

// The kernel a call must end up in, told apart by its rounding form and its walk.
enum class Expect { kScalar, kAvx2, kAvx2V2, kLow, kLowV2 };

// How the expected kernel walks the span and how it rounds, for emulate_pairs.
struct Kernel {
  PairShape shape;
  Form form;
};

Kernel kernel_of(Expect e) {
  switch (e) {
    case Expect::kScalar: return {PairShape::kAnyStride, Form::kPlain};
    case Expect::kAvx2: return {PairShape::kWideStride, Form::kA};
    case Expect::kAvx2V2: return {PairShape::kWideStride, Form::kB};
    case Expect::kLow: return {PairShape::kStrideOne, Form::kA};
    case Expect::kLowV2: return {PairShape::kStrideOne, Form::kB};
  }
  return {};
}

struct Call {
  // Chunk calls are made only on double-precision amplitudes, since the chunk entry point takes
  // only those.
  bool chunk;  // apply_pair_dispatch_chunk instead of apply_pair_dispatch
  std::size_t length;
  std::size_t stride;
  Expect expect;
  // Lets a scenario change the environment between calls, to show that an answer already taken
  // does not move.
  const char* set_before = nullptr;  // a variable set to "1" just before this call
};

struct Scenario {
  const char* name;
  test::EnvList env;
  bool needs_simd;
  std::vector<Call> calls;
  bool single = false;  // single-precision amplitudes (span calls only)
};

// Runs the calls in order on amplitudes of type Amp; returns a text naming every call whose
// result is not the expected kernel's.
template <typename Amp>
std::string run_calls(const std::vector<Call>& calls) {
  std::string errors;
  // A fixed seed gives every run of a scenario the same data.
  std::mt19937_64 rng(0x5eed0101);
  for (const Call& c : calls) {
    if (c.set_before) setenv(c.set_before, "1", 1);
    const std::vector<Amp> in = test::random_values<Amp>(c.length, rng);
    const std::vector<Amp> m = test::random_values<Amp>(4, rng);
    std::vector<Amp> out = in;
    if constexpr (std::is_same_v<Amp, cd>) {
      if (c.chunk) apply_pair_dispatch_chunk(c.stride, m.data(), out.data(), out.size());
    }
    if (!c.chunk) {
      apply_pair_dispatch(out.data(), out.size(), c.stride, m.data());
    }
    const Kernel want = kernel_of(c.expect);
    // The bits the chosen kernel must produce from the same input and matrix.
    const auto expected = test::emulate_pairs(want.shape, want.form, in, c.stride, m.data());
    // The data must tell the candidate kernels apart, or the check proves nothing.
    for (Expect other : {Expect::kScalar, Expect::kAvx2, Expect::kAvx2V2, Expect::kLow, Expect::kLowV2}) {
      const Kernel k = kernel_of(other);
      // The candidates compared are those of the stride's class: at stride 1 the two stride-1
      // kernels, at other strides the portable kernel and the two wide-stride ones.
      if (other == c.expect || (k.shape == PairShape::kStrideOne) != (c.stride == 1)) continue;
      if (test::same_bits(expected, test::emulate_pairs(k.shape, k.form, in, c.stride, m.data()))) {
        errors += fmt::format("length {} stride {}: data does not separate the kernels\n", c.length, c.stride);
      }
    }
    // A bit-exact comparison: a different kernel shows up in the last bits, not as a large error.
    if (!test::same_bits(out, expected)) {
      errors += fmt::format("{} length {} stride {}: not the expected kernel (first difference at {})\n",
                            c.chunk ? "chunk" : "span", c.length, c.stride, test::first_difference(out, expected));
    }
  }
  return errors;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class PairDispatch : public ::testing::TestWithParam<Scenario> {};

TEST_P(PairDispatch, ChoosesTheKernelOfItsRule) {
  const Scenario& s = GetParam();
  // Scenarios that expect AVX2 kernels cannot pass on a processor without them, so they are
  // skipped there.
  if (s.needs_simd && !cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  test::expect_in_fresh_process(s.env, [&] {
    return s.single ? run_calls<std::complex<float>>(s.calls) : run_calls<cd>(s.calls);
  });
}

// Each scenario is its name, the environment, whether it needs AVX2+FMA, the calls in order and,
// last, whether amplitudes are single precision.
const Scenario kScenarios[] = {
    {"portable_when_simd_is_off",
     {{"KQ_NO_SIMD", "1"}, {"KQ_PAIR_MIN", "0"}, {"KQ_PAIR_V2", "1"}},
     false,
     {{false, 8192, 4, Expect::kScalar},
      {false, 8192, 1, Expect::kScalar},
      {true, 8, 1, Expect::kScalar},
      {true, 64, 8, Expect::kScalar}}},
    {"default_threshold_is_4096_inclusive",
     {},
     true,
     {{false, 2048, 2, Expect::kScalar},
      {false, 4096, 2, Expect::kAvx2},
      {false, 2048, 1, Expect::kScalar},
      {false, 4096, 1, Expect::kLow},
      {false, 8192, 256, Expect::kAvx2},
      // Chunks take the AVX2 kernels whatever their length.
      {true, 8, 1, Expect::kLow},
      {true, 6, 1, Expect::kLow},
      {true, 16, 4, Expect::kAvx2}}},
    {"version_2",
     {{"KQ_PAIR_V2", "1"}},
     true,
     {{false, 4096, 8, Expect::kAvx2V2},
      {false, 4096, 2, Expect::kAvx2V2},
      {false, 4096, 1, Expect::kLowV2},
      {false, 2048, 8, Expect::kScalar},
      {true, 8, 1, Expect::kLowV2},
      {true, 32, 4, Expect::kAvx2V2}}},
    {"threshold_zero_passes_every_span",
     {{"KQ_PAIR_MIN", "+0"}},
     true,
     {{false, 8, 1, Expect::kLow}, {false, 8, 2, Expect::kAvx2}, {false, 6, 1, Expect::kLow}}},
    {"threshold_compares_at_least",
     {{"KQ_PAIR_MIN", "12"}},
     true,
     {{false, 8, 2, Expect::kScalar}, {false, 12, 2, Expect::kAvx2}, {false, 10, 1, Expect::kScalar},
      {false, 12, 1, Expect::kLow}}},
    {"version_is_fixed_by_the_first_avx2_call",
     {},
     true,
     {{false, 4096, 2, Expect::kAvx2}, {false, 4096, 2, Expect::kAvx2, "KQ_PAIR_V2"}, {true, 8, 1, Expect::kLow}}},
    {"double_precision_ignores_the_single_precision_switch",
     {{"KQ_PAIR_V2_F32", "1"}},
     true,
     {{false, 4096, 8, Expect::kAvx2}, {false, 4096, 1, Expect::kLow}}},
    // Single precision: no length threshold, a version switch of its own.
    {"single_precision_takes_avx2_at_every_length",
     {},
     true,
     {{false, 6, 1, Expect::kLow}, {false, 64, 1, Expect::kLow}, {false, 8, 2, Expect::kAvx2},
      {false, 64, 8, Expect::kAvx2}, {false, 8192, 2, Expect::kAvx2}},
     true},
    {"single_precision_ignores_the_double_threshold_and_switch",
     {{"KQ_PAIR_MIN", "100000"}, {"KQ_PAIR_V2", "1"}},
     true,
     {{false, 64, 1, Expect::kLow}, {false, 8192, 8, Expect::kAvx2}},
     true},
    {"single_precision_version_2",
     {{"KQ_PAIR_V2_F32", "1"}},
     true,
     {{false, 6, 1, Expect::kLowV2}, {false, 64, 2, Expect::kAvx2V2}, {false, 8192, 8, Expect::kAvx2V2}},
     true},
    {"single_precision_switch_is_exactly_1",
     {{"KQ_PAIR_V2_F32", " 1"}},
     true,
     {{false, 64, 1, Expect::kLow}, {false, 64, 8, Expect::kAvx2}},
     true},
    {"single_precision_portable_when_simd_is_off",
     {{"KQ_NO_SIMD", "1"}, {"KQ_PAIR_V2_F32", "1"}},
     false,
     {{false, 64, 1, Expect::kScalar}, {false, 8192, 8, Expect::kScalar}},
     true},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, PairDispatch, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The chunk entry point rejects stride 0 with its own check. The span call ends in the portable
// kernel, because stride 0 matches neither SIMD branch, and that kernel's block count stops it.
TEST(PairDispatchChunk, StrideZeroStopsTheCall) {
  std::vector<cd> v(8, cd(1, 0));
  const cd m[4] = {1, 0, 0, 1};
  EXPECT_THROW(apply_pair_dispatch_chunk(0, m, v.data(), v.size()), InternalFailure);
  EXPECT_THROW(apply_pair_dispatch(v.data(), v.size(), 0, m), InternalFailure);
}

}  // namespace
}  // namespace kq
