#include "kq/ir/kernels/diag_kernels.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/fresh_process.test.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq {
namespace {

using test::cd;
using test::Form;
using Phases = std::array<cd, 4>;

unsigned bit(std::uint64_t x, unsigned b) { return static_cast<unsigned>((x >> b) & 1U); }

cd unit(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  const double a = angle(rng);
  return {std::cos(a), std::sin(a)};
}

// Which loop a segment of the span goes through: AVX2 (pairs in the fused form, an odd
// last element plain) when SIMD is on and the segment reaches the threshold, else plain.
struct Path {
  bool simd;
  std::uint64_t min;
};

// A diagonal as the kernels walk it: one segment (table path, low bits), or runs aligned
// to 2^run_bit in the global index, where a run whose phase is exactly 1 is skipped only
// if `skip_one` holds.
struct Walk {
  bool runs;
  unsigned run_bit;
  bool skip_one;
};

template <typename PhaseOf>
std::vector<cd> reference(std::vector<cd> v, std::uint64_t base, Walk w, PhaseOf phase_of, Path p) {
  auto segment = [&](std::size_t s, std::size_t r) {
    const cd first = phase_of(base + s);
    if (w.skip_one && first.real() == 1.0 && first.imag() == 0.0) return;
    const bool fused = p.simd && r >= p.min;
    for (std::size_t i = 0; i < r; ++i) {
      const Form f = fused && i < r - r % 2 ? Form::kA : Form::kPlain;
      v[s + i] = test::mul(f, v[s + i], phase_of(base + s + i));
    }
  };
  if (!w.runs) {
    segment(0, v.size());
    return v;
  }
  const std::uint64_t run = std::uint64_t{1} << w.run_bit;
  std::size_t s = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if ((base + i + 1) % run == 0 || i + 1 == v.size()) {
      segment(s, i + 1 - s);
      s = i + 1;
    }
  }
  return v;
}

struct Span {
  std::uint64_t base;
  std::size_t length;
};

// A state of 14 qubits: the whole of it, its four chunks, and spans with odd bases and
// lengths that start inside a table period or a run.
constexpr unsigned kQubits = 14;
const Span kSpans[] = {{0, 1 << kQubits}, {0, 4096}, {4096, 4096}, {8192, 4096}, {12288, 4096},
                       {4097, 5003},      {3, 9},    {1, 1},       {0, 0}};

// Runs both diagonal kernels over every target (pair) and span against the reference
// under the path rule `p`; returns a text naming each mismatch.
std::string check_diagonals(Path p) {
  std::string errors;
  std::mt19937_64 rng(0x5eed0201);
  const std::vector<cd> state = test::random_amps(std::size_t{1} << kQubits, rng);
  auto check = [&](const std::string& what, const Span& s, auto run_kernel, Walk w, auto phase_of) {
    std::vector<cd> in(state.begin() + s.base, state.begin() + s.base + s.length);
    std::vector<cd> out = in;
    run_kernel(out.data(), s.length, s.base);
    const auto want = reference(in, s.base, w, phase_of, p);
    if (!test::same_bits(out, want)) {
      errors += fmt::format("{} base {} length {}: first difference at {}\n", what, s.base, s.length,
                            test::first_difference(out, want));
    }
  };
  for (unsigned t = 0; t < kQubits; ++t) {
    const cd p0 = t % 2 ? cd(1, 0) : unit(rng);  // odd targets: runs of phase 1 are skipped
    const cd p1 = unit(rng);
    for (const Span& s : kSpans) {
      check(
          fmt::format("diag_1q target {}", t), s,
          [&](cd* a, std::size_t n, std::uint64_t b) { simd::apply_diag_1q(a, n, b, t, p0, p1); },
          Walk{t > 8, t, t > 8}, [&](std::uint64_t g) { return bit(g, t) ? p1 : p0; });
    }
  }
  const std::pair<unsigned, unsigned> pairs[] = {{0, 1},  {1, 0},  {2, 8},  {8, 2},   {3, 12}, {12, 3},
                                                 {8, 9},  {9, 8},  {9, 13}, {13, 10}, {0, 13}, {11, 12}};
  for (const auto& [a, b] : pairs) {
    Phases ph = {unit(rng), unit(rng), unit(rng), unit(rng)};
    if ((a + b) % 2) ph[0] = cd(1, 0);
    const unsigned lo = std::min(a, b), hi = std::max(a, b);
    const Walk w = hi <= 8 ? Walk{false, 0, false} : lo <= 8 ? Walk{true, hi, false} : Walk{true, lo, true};
    for (const Span& s : kSpans) {
      check(
          fmt::format("diag_2q targets ({}, {})", a, b), s,
          [&](cd* x, std::size_t n, std::uint64_t base) { simd::apply_diag_2q(x, n, base, a, b, ph); }, w,
          [&](std::uint64_t g) { return ph[2 * bit(g, a) + bit(g, b)]; });
    }
  }
  return errors;
}

TEST(DiagKernels, MatchTheFormOfTheirPathUnderTheProcessSettings) {
  EXPECT_EQ(check_diagonals({simd_enabled(), scale_min_setting()}), "");
}

struct Scenario {
  const char* name;
  test::EnvList env;
  Path path;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class DiagSettings : public ::testing::TestWithParam<Scenario> {};

TEST_P(DiagSettings, MatchTheFormOfTheirPath) {
  const Scenario& s = GetParam();
  if (s.path.simd && !cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  test::expect_in_fresh_process(s.env, [&] { return check_diagonals(s.path); });
}

const Scenario kScenarios[] = {
    {"portable_when_simd_is_off", {{"KQ_NO_SIMD", "1"}, {"KQ_SCALE_MIN", "0"}}, {false, 0}},
    {"default_threshold", {}, {true, 4096}},
    {"threshold_zero", {{"KQ_SCALE_MIN", "0"}}, {true, 0}},
    // Runs of 1024 and more go to AVX2, runs of 512 stay plain.
    {"threshold_between_run_lengths", {{"KQ_SCALE_MIN", "1000"}}, {true, 1000}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DiagSettings, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs of phase exactly 1 (either sign of zero) are not touched, NaN and infinities
// included; a table entry of exactly 1 is still multiplied (inf * 0 gives NaN).
TEST(DiagKernels, RunsOfPhaseOneAreSkippedButTableEntriesOfOneAreNot) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<cd> in(2048);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 3 ? cd(inf, 0) : cd(nan, -inf);
  const cd one(1, 0), one_neg_zero(1, -0.0);

  std::vector<cd> v = in;
  simd::apply_diag_1q(v.data(), v.size(), 0, 9, one, one_neg_zero);
  EXPECT_TRUE(test::same_bits(v, in)) << "one-qubit runs";
  v = in;
  simd::apply_diag_2q(v.data(), v.size(), 0, 10, 9, {one, one_neg_zero, one, one_neg_zero});
  EXPECT_TRUE(test::same_bits(v, in)) << "two-qubit runs";

  // A real part of exactly 1 alone does not make the phase 1.
  std::mt19937_64 rng(0x5eed0204);
  const std::vector<cd> finite = test::random_amps(1024, rng);
  v = finite;
  simd::apply_diag_1q(v.data(), v.size(), 0, 9, cd(1, 0.25), one);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_LT(std::abs(v[i] - finite[i] * cd(1, 0.25)), 1e-15) << i;

  for (unsigned target : {0U, 8U}) {
    v = in;
    simd::apply_diag_1q(v.data(), v.size(), 0, target, one, one);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(std::isnan(v[i].imag())) << "target " << target << " i " << i;
  }
}

TEST(DiagKernels, TwoQubitTablesFollowTheGlobalIndexDefinition) {
  std::mt19937_64 rng(0x5eed0202);
  const Phases ph = {unit(rng), unit(rng), unit(rng), unit(rng)};
  for (const auto& [first, second] : {std::pair{3U, 12U}, {12U, 3U}, {0U, 9U}, {9U, 0U}}) {
    const unsigned lo = std::min(first, second), hi = std::max(first, second);
    const std::size_t period = std::size_t{2} << lo;
    for (unsigned fixed : {0U, 1U}) {
      const PhaseTable t = simd::build_phase_table_2q(period, lo, first, second, fixed, ph);
      ASSERT_EQ(t.size(), period + 2);
      for (std::size_t k = 0; k < period; ++k) {
        const std::uint64_t g = k | (std::uint64_t{fixed} << hi);
        EXPECT_EQ(t.entries[k], ph[2 * bit(g, first) + bit(g, second)]) << first << "," << second << " k " << k;
      }
      EXPECT_EQ(t.entries[period], t.entries[0]);
      EXPECT_EQ(t.entries[period + 1], t.entries[1]);
    }
  }
  EXPECT_THROW(simd::build_phase_table_2q(12, 3, 3, 12, 0, ph), InternalFailure);
  EXPECT_THROW(simd::build_phase_table_2q(16, 3, 3, 12, 2, ph), InternalFailure);
}

TEST(DiagKernels, ViolatedPreconditionsStopTheCall) {
  std::vector<cd> v(4, cd(1, 1));
  EXPECT_THROW(simd::apply_diag_1q(v.data(), v.size(), 0, 64, cd(1, 0), cd(-1, 0)), InternalFailure);
  EXPECT_THROW(simd::apply_diag_2q(v.data(), v.size(), 0, 1, 64, {}), InternalFailure);
  EXPECT_THROW(simd::scale_by_table(v.data(), v.size(), 0, PhaseTable{}), InternalFailure);
  EXPECT_THROW(simd::scale_by_table(v.data(), v.size(), 0, PhaseTable{{cd(1, 0), cd(1, 0)}}), InternalFailure);
  simd::scale_by_table(v.data(), 0, 0, PhaseTable{});  // nothing to multiply
  EXPECT_EQ(v[0], cd(1, 1));
}

// The AVX2 multiplies on their own: every start of the period (start = period - 1
// reads the padded copy of entry 0) and odd lengths (the last amplitude plain).
TEST(DiagKernelsAvx2, TableAndRunMultipliesMatchTheFusedForm) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  std::mt19937_64 rng(0x5eed0203);
  for (std::size_t period : {2, 4, 16, 512}) {
    std::vector<cd> phases(period);
    for (auto& x : phases) x = unit(rng);
    const PhaseTable table = PhaseTable::from_period(phases);
    for (std::size_t start = 0; start < period; start += 1 + period / 8) {
      for (std::size_t len : {0, 1, 2, 3, 7, 8, 33, 1025}) {
        const std::vector<cd> in = test::random_amps(len, rng);
        std::vector<cd> out = in;
        simd::scale_by_table_avx2(out.data(), table.data(), len, start, period);
        std::vector<cd> want = in;
        for (std::size_t i = 0; i < len; ++i) {
          want[i] = test::mul(i < len - len % 2 ? Form::kA : Form::kPlain, in[i], phases[(start + i) % period]);
        }
        ASSERT_TRUE(test::same_bits(out, want)) << "period " << period << " start " << start << " length " << len;
      }
    }
  }
  for (std::size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1001}) {
    const cd ph = unit(rng);
    const std::vector<cd> in = test::random_amps(len, rng);
    std::vector<cd> out = in;
    simd::scale_run_avx2(out.data(), len, ph.real(), ph.imag());
    std::vector<cd> want = in;
    for (std::size_t i = 0; i < len; ++i) want[i] = test::mul(i < len - len % 2 ? Form::kA : Form::kPlain, in[i], ph);
    ASSERT_TRUE(test::same_bits(out, want)) << "run length " << len;
  }
}

}  // namespace
}  // namespace kq
