#include "kq/ir/kernels/diag_kernels.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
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
#include "kq/ir/kernels/kernel_select.h"

namespace kq {
namespace {

using test::cd;
using test::Form;
using cf = std::complex<float>;

unsigned bit(std::uint64_t x, unsigned b) { return static_cast<unsigned>((x >> b) & 1U); }

template <typename Amp>
Amp unit(std::mt19937_64& rng) {
  using R = typename Amp::value_type;
  std::uniform_real_distribution<R> angle(R(-3.14159), R(3.14159));
  const R a = angle(rng);
  return {std::cos(a), std::sin(a)};
}

// Amplitudes per AVX2 register.
template <typename Amp>
constexpr std::size_t kWidth = std::is_same_v<Amp, cf> ? 4 : 2;

// Which loop a segment of the span goes through: AVX2 (whole registers in the fused form,
// the last few elements plain) when SIMD is on and the segment reaches the threshold (in
// double precision; single-precision segments have none), else plain.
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

template <typename Amp, typename PhaseOf>
std::vector<Amp> reference(std::vector<Amp> v, std::uint64_t base, Walk w, PhaseOf phase_of, Path p) {
  auto segment = [&](std::size_t s, std::size_t r) {
    const Amp first = phase_of(base + s);
    if (w.skip_one && first.real() == 1 && first.imag() == 0) return;
    const bool fused = p.simd && r >= p.min;
    for (std::size_t i = 0; i < r; ++i) {
      const Form f = fused && i < r - r % kWidth<Amp> ? Form::kA : Form::kPlain;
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
template <typename Amp>
std::string check_diagonals(Path p) {
  using Phases = std::array<Amp, 4>;
  std::string errors;
  std::mt19937_64 rng(0x5eed0201);
  const std::vector<Amp> state = test::random_values<Amp>(std::size_t{1} << kQubits, rng);
  auto check = [&](const std::string& what, const Span& s, auto run_kernel, Walk w, auto phase_of) {
    std::vector<Amp> in(state.begin() + s.base, state.begin() + s.base + s.length);
    std::vector<Amp> out = in;
    run_kernel(out.data(), s.length, s.base);
    const auto want = reference(in, s.base, w, phase_of, p);
    if (!test::same_bits(out, want)) {
      errors += fmt::format("{} {} base {} length {}: first difference at {}\n", sizeof(Amp) == 8 ? "single" : "double",
                            what, s.base, s.length,
                            test::first_difference(out, want));
    }
  };
  for (unsigned t = 0; t < kQubits; ++t) {
    const Amp p0 = t % 2 ? Amp(1, 0) : unit<Amp>(rng);  // odd targets: runs of phase 1 are skipped
    const Amp p1 = unit<Amp>(rng);
    for (const Span& s : kSpans) {
      check(
          fmt::format("diag_1q target {}", t), s,
          [&](Amp* a, std::size_t n, std::uint64_t b) { simd::apply_diag_1q(a, n, b, t, p0, p1); },
          Walk{t > 8, t, t > 8}, [&](std::uint64_t g) { return bit(g, t) ? p1 : p0; });
    }
  }
  const std::pair<unsigned, unsigned> pairs[] = {{0, 1},  {1, 0},  {2, 8},  {8, 2},   {3, 12}, {12, 3},
                                                 {8, 9},  {9, 8},  {9, 13}, {13, 10}, {0, 13}, {11, 12}};
  for (const auto& [a, b] : pairs) {
    Phases ph = {unit<Amp>(rng), unit<Amp>(rng), unit<Amp>(rng), unit<Amp>(rng)};
    if ((a + b) % 2) ph[0] = Amp(1, 0);
    const unsigned lo = std::min(a, b), hi = std::max(a, b);
    const Walk w = hi <= 8 ? Walk{false, 0, false} : lo <= 8 ? Walk{true, hi, false} : Walk{true, lo, true};
    for (const Span& s : kSpans) {
      check(
          fmt::format("diag_2q targets ({}, {})", a, b), s,
          [&](Amp* x, std::size_t n, std::uint64_t base) { simd::apply_diag_2q(x, n, base, a, b, ph); }, w,
          [&](std::uint64_t g) { return ph[2 * bit(g, a) + bit(g, b)]; });
    }
  }
  return errors;
}

// Both amplitude types under one path rule; single precision ignores the threshold.
std::string check_both(Path p) { return check_diagonals<cd>(p) + check_diagonals<cf>({p.simd, 0}); }

TEST(DiagKernels, MatchTheFormOfTheirPathUnderTheProcessSettings) {
  EXPECT_EQ(check_both({simd_enabled(), scale_min_setting()}), "");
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
  test::expect_in_fresh_process(s.env, [&] { return check_both(s.path); });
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
template <typename Amp>
class DiagKernelsTyped : public ::testing::Test {};
TYPED_TEST_SUITE(DiagKernelsTyped, test::AmplitudeTypes);

TYPED_TEST(DiagKernelsTyped, RunsOfPhaseOneAreSkippedButTableEntriesOfOneAreNot) {
  using Amp = TypeParam;
  using R = typename Amp::value_type;
  const R inf = std::numeric_limits<R>::infinity();
  const R nan = std::numeric_limits<R>::quiet_NaN();
  std::vector<Amp> in(2048);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 3 ? Amp(inf, 0) : Amp(nan, -inf);
  const Amp one(1, 0), one_neg_zero(1, R(-0.0));

  std::vector<Amp> v = in;
  simd::apply_diag_1q(v.data(), v.size(), 0, 9, one, one_neg_zero);
  EXPECT_TRUE(test::same_bits(v, in)) << "one-qubit runs";
  v = in;
  simd::apply_diag_2q(v.data(), v.size(), 0, 10, 9, {one, one_neg_zero, one, one_neg_zero});
  EXPECT_TRUE(test::same_bits(v, in)) << "two-qubit runs";

  // A real part of exactly 1 alone does not make the phase 1.
  std::mt19937_64 rng(0x5eed0204);
  const std::vector<Amp> finite = test::random_values<Amp>(1024, rng);
  v = finite;
  simd::apply_diag_1q(v.data(), v.size(), 0, 9, Amp(1, 0.25), one);
  const R tolerance = std::is_same_v<Amp, cd> ? R(1e-15) : R(1e-6);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_LT(std::abs(v[i] - finite[i] * Amp(1, 0.25)), tolerance) << i;

  // Below bit 9 the table path multiplies every amplitude, entries of 1 + 0i included:
  // 0.5 - 0i times 1 + 0i has imaginary part 0.5 * 0 + (-0) * 1 = +0.
  std::vector<Amp> w(16, Amp(0.5, R(-0.0)));
  simd::apply_diag_1q(w.data(), w.size(), 0, 2, one, one);
  for (const Amp& x : w) EXPECT_FALSE(std::signbit(x.imag()));

  for (unsigned target : {0U, 8U}) {
    v = in;
    simd::apply_diag_1q(v.data(), v.size(), 0, target, one, one);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(std::isnan(v[i].imag())) << "target " << target << " i " << i;
  }
}

TYPED_TEST(DiagKernelsTyped, TwoQubitTablesFollowTheGlobalIndexDefinition) {
  using Amp = TypeParam;
  std::mt19937_64 rng(0x5eed0202);
  const std::array<Amp, 4> ph = {unit<Amp>(rng), unit<Amp>(rng), unit<Amp>(rng), unit<Amp>(rng)};
  for (const auto& [first, second] : {std::pair{3U, 12U}, {12U, 3U}, {0U, 9U}, {9U, 0U}}) {
    const unsigned lo = std::min(first, second), hi = std::max(first, second);
    const std::size_t period = std::size_t{2} << lo;
    for (unsigned fixed : {0U, 1U}) {
      const BasicPhaseTable<Amp> t = simd::build_phase_table_2q(period, lo, first, second, fixed, ph);
      ASSERT_EQ(t.size(), period + kPhaseTableCopies<Amp>);
      for (std::size_t k = 0; k < period; ++k) {
        const std::uint64_t g = k | (std::uint64_t{fixed} << hi);
        EXPECT_EQ(t.entries[k], ph[2 * bit(g, first) + bit(g, second)]) << first << "," << second << " k " << k;
      }
      for (std::size_t c = 0; c < kPhaseTableCopies<Amp>; ++c) EXPECT_EQ(t.entries[period + c], t.entries[c]);
    }
  }
  EXPECT_THROW(simd::build_phase_table_2q(12, 3, 3, 12, 0, ph), InternalFailure);
  EXPECT_THROW(simd::build_phase_table_2q(16, 3, 3, 12, 2, ph), InternalFailure);
}

TYPED_TEST(DiagKernelsTyped, ViolatedPreconditionsStopTheCall) {
  using Amp = TypeParam;
  using Table = BasicPhaseTable<Amp>;
  std::vector<Amp> v(4, Amp(1, 1));
  EXPECT_THROW(simd::apply_diag_1q(v.data(), v.size(), 0, 64, Amp(1, 0), Amp(-1, 0)), InternalFailure);
  EXPECT_THROW(simd::apply_diag_2q(v.data(), v.size(), 0, 1, 64, {}), InternalFailure);
  EXPECT_THROW(simd::scale_by_table(v.data(), v.size(), 0, Table{}), InternalFailure);
  EXPECT_THROW(simd::scale_by_table(v.data(), v.size(), 0, Table{{Amp(1, 0), Amp(1, 0)}}), InternalFailure);
  simd::scale_by_table(v.data(), 0, 0, Table{});  // nothing to multiply
  EXPECT_EQ(v[0], Amp(1, 1));
}

// The AVX2 multiplies on their own: every start of the period (the last starts read the
// padded copies) and lengths that are not whole registers (the last amplitudes plain).
TYPED_TEST(DiagKernelsTyped, Avx2TableAndRunMultipliesMatchTheFusedForm) {
  using Amp = TypeParam;
  constexpr std::size_t L = kWidth<Amp>;
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  std::mt19937_64 rng(0x5eed0203);
  for (std::size_t period : {2, 4, 16, 512}) {
    std::vector<Amp> phases(period);
    for (auto& x : phases) x = unit<Amp>(rng);
    const BasicPhaseTable<Amp> table = BasicPhaseTable<Amp>::from_period(phases);
    for (std::size_t start = 0; start < period; start += 1 + period / 8) {
      for (std::size_t len : {0, 1, 2, 3, 7, 8, 33, 1025}) {
        const std::vector<Amp> in = test::random_values<Amp>(len, rng);
        std::vector<Amp> out = in;
        simd::scale_by_table_avx2(out.data(), table.data(), len, start, period);
        std::vector<Amp> want = in;
        for (std::size_t i = 0; i < len; ++i) {
          want[i] = test::mul(i < len - len % L ? Form::kA : Form::kPlain, in[i], phases[(start + i) % period]);
        }
        ASSERT_TRUE(test::same_bits(out, want)) << "period " << period << " start " << start << " length " << len;
      }
    }
  }
  for (std::size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1001}) {
    const Amp ph = unit<Amp>(rng);
    const std::vector<Amp> in = test::random_values<Amp>(len, rng);
    std::vector<Amp> out = in;
    simd::scale_run_avx2(out.data(), len, ph.real(), ph.imag());
    std::vector<Amp> want = in;
    for (std::size_t i = 0; i < len; ++i) want[i] = test::mul(i < len - len % L ? Form::kA : Form::kPlain, in[i], ph);
    ASSERT_TRUE(test::same_bits(out, want)) << "run length " << len;
  }
}

}  // namespace
}  // namespace kq
