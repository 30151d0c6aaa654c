#include "kq/ir/f32/diag_kernels32.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/f32/lane_testing.test.h"
#include "kq/ir/kernels/fresh_process.test.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::f32lane {
namespace {

using testing::cf;
using testing::Form;

using PhaseOf = std::function<cf(std::uint64_t)>;

// Multiplies `v` (global index base + i) as the kernels must: with `run_bit` the span is cut
// into runs aligned to 2^run_bit, each handled on its own (skipped when `skip` and its
// phase is exactly 1 + 0i); with SIMD on, four amplitudes per step from the start of each
// piece in the fused form and the rest in the plain form; with SIMD off, all plain.
std::vector<cf> emulate(std::vector<cf> v, std::uint64_t base, const PhaseOf& phase, std::optional<unsigned> run_bit,
                        bool skip, bool simd) {
  auto piece = [&](std::size_t s, std::size_t r) {
    const cf p0 = phase(base + s);
    if (skip && p0.real() == 1.0F && p0.imag() == 0.0F) return;
    for (std::size_t j = 0; j < r; ++j) {
      const Form f = simd && j < r - r % 4 ? Form::kA : Form::kPlain;
      v[s + j] = testing::mul(f, v[s + j], phase(base + s + j));
    }
  };
  if (!run_bit) {
    piece(0, v.size());
    return v;
  }
  const std::uint64_t run = std::uint64_t{1} << *run_bit;
  for (std::size_t s = 0; s < v.size();) {
    const std::size_t r = std::min<std::uint64_t>(v.size() - s, run - ((base + s) & (run - 1)));
    piece(s, r);
    s += r;
  }
  return v;
}

unsigned bit(std::uint64_t g, std::uint64_t q) { return static_cast<unsigned>((g >> q) & 1); }

// Spans of whole states and of chunks at a base that is or is not aligned to the period.
struct Span {
  std::size_t length;
  std::uint64_t base;
};
const Span kSpans[] = {{0, 0}, {1, 0}, {6, 0}, {7, 5}, {64, 0}, {333, 17}, {4096, 0}, {3000, 1000}, {8192, 4096 * 3}};

std::string check_diagonals(bool simd) {
  std::mt19937_64 rng(0xf32d0001);
  std::string errors;
  for (const Span& sp : kSpans) {
    for (unsigned t : {0U, 1U, 2U, 5U, 8U, 9U, 10U, 12U}) {
      const std::vector<cf> in = testing::random_values(sp.length, rng);
      const auto d = testing::random_values(2, rng);
      std::vector<cf> out = in;
      apply_diag_1q(out.data(), out.size(), sp.base, t, d[0], d[1]);
      const auto want = emulate(in, sp.base, [&](std::uint64_t g) { return d[bit(g, t)]; },
                                t <= 8 ? std::nullopt : std::optional<unsigned>(t), true, simd);
      if (!testing::same_bits(out, want)) errors += "1q t=" + std::to_string(t) + "; ";
    }
    for (auto [a, b] : {std::pair{0U, 1U}, {3U, 1U}, {8U, 2U}, {3U, 12U}, {12U, 3U}, {9U, 11U}, {13U, 10U}}) {
      const std::vector<cf> in = testing::random_values(sp.length, rng);
      const auto p = testing::random_values(4, rng);
      std::vector<cf> out = in;
      apply_diag_2q(out.data(), out.size(), sp.base, a, b, {p[0], p[1], p[2], p[3]});
      const unsigned lo = std::min(a, b), hi = std::max(a, b);
      const auto phase = [&](std::uint64_t g) { return p[2 * bit(g, a) + bit(g, b)]; };
      const auto want = hi <= 8   ? emulate(in, sp.base, phase, std::nullopt, false, simd)
                        : lo <= 8 ? emulate(in, sp.base, phase, hi, false, simd)
                                  : emulate(in, sp.base, phase, lo, true, simd);
      if (!testing::same_bits(out, want)) errors += "2q (" + std::to_string(a) + "," + std::to_string(b) + "); ";
    }
  }
  return errors;
}

// Both kernel paths, each in a process of its own since the SIMD decision is cached; with
// SIMD on the AVX2 forms serve every length (no KQ_SCALE_MIN).
TEST(LaneDiagKernels, MatchTheirRoundingFormsOnEveryPathBitForBit) {
  test::expect_in_fresh_process({{"KQ_NO_SIMD", "1"}}, [] { return check_diagonals(false); });
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA";
  test::expect_in_fresh_process({{"KQ_SCALE_MIN", "100000"}}, [] { return check_diagonals(true); });
}

TEST(LaneDiagKernels, RunsOfPhaseExactlyOneAreNotTouched) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<cf> v(2048, cf(nan, -0.0F));
  const std::vector<cf> before = v;
  for (const cf one : {cf(1.0F, 0.0F), cf(1.0F, -0.0F)}) {
    apply_diag_1q(v.data(), v.size(), 0, 9, cf(2.0F, 0.0F), one);
    for (std::size_t i = 512; i < 1024; ++i) ASSERT_TRUE(testing::same_bits(std::vector{v[i]}, std::vector{before[i]}));
  }
  // Below bit 9 the table path multiplies every amplitude, entries of 1 + 0i included:
  // 0.5 - 0i times 1 + 0i has imaginary part 0.5 * 0 + (-0) * 1 = +0.
  std::vector<cf> w(16, cf(0.5F, -0.0F));
  apply_diag_1q(w.data(), w.size(), 0, 2, cf(1.0F, 0.0F), cf(1.0F, 0.0F));
  for (const cf& x : w) EXPECT_FALSE(std::signbit(x.imag()));
}

TEST(LaneDiagKernels, PhaseTablesCarryThreeCopies) {
  const cf d0(1, 2), d1(3, 4);
  const PhaseTable32 t = PhaseTable32::from_period({d0, d1});
  EXPECT_EQ(t.entries, (std::vector<cf>{d0, d1, d0, d1, d0}));
  EXPECT_EQ(t.period(), 2U);
  const std::array<cf, 4> p{cf(1, 0), cf(2, 0), cf(3, 0), cf(4, 0)};
  // Targets (3, 12): period 2^4 with bit 12 fixed, 19 entries.
  const PhaseTable32 t0 = build_phase_table_2q(16, 3, 3, 12, 0, p);
  const PhaseTable32 t1 = build_phase_table_2q(16, 3, 3, 12, 1, p);
  ASSERT_EQ(t0.size(), 19U);
  EXPECT_EQ(t0.entries[8], p[2]);   // bit 3 set, bit 12 clear
  EXPECT_EQ(t1.entries[8], p[3]);   // both set
  EXPECT_EQ(t1.entries[0], p[1]);   // bit 12 alone
  EXPECT_EQ(t0.entries[16], t0.entries[0]);
  EXPECT_EQ(t0.entries[18], t0.entries[2]);
  // The second target low: phases[2 * fixed + bit].
  EXPECT_EQ(build_phase_table_2q(16, 3, 12, 3, 1, p).entries[8], p[3]);
  EXPECT_EQ(build_phase_table_2q(16, 3, 12, 3, 0, p).entries[8], p[1]);
  EXPECT_THROW(build_phase_table_2q(12, 3, 3, 12, 0, p), InternalFailure);
}

}  // namespace
}  // namespace kq::f32lane
