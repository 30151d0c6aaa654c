// The single-precision phase walk: its precision split (angles in double precision, the
// phasor in single) checked against a transcription, bit for bit.
#include "kq/ir/kernels/phase_poly.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/form_emulation.test.h"

namespace kq {
namespace {

using cf = std::complex<float>;
using c32 = cf;

struct Poly {
  std::vector<double> linear, quadratic;
  double global = 0;
  std::uint64_t n = 0;
  PhasePolynomial view() const { return {linear, quadratic, global, n}; }
};

Poly random_poly(std::uint64_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-3.2, 3.2);
  Poly p;
  p.n = n;
  p.global = u(rng);
  p.linear.resize(n);
  for (double& x : p.linear) x = u(rng);
  p.quadratic.assign(n * n, 0.0);
  for (std::uint64_t j = 0; j < n; ++j) {
    for (std::uint64_t k = j + 1; k < n; ++k) p.quadratic[j * n + k] = p.quadratic[k * n + j] = u(rng);
  }
  return p;
}

// e^{i phi(g)} straight from the definition, in double precision.
std::complex<double> direct(const Poly& p, std::uint64_t g) {
  double phi = p.global;
  for (std::uint64_t j = 0; j < p.n; ++j) {
    if (!((g >> j) & 1)) continue;
    phi += p.linear[j];
    for (std::uint64_t k = j + 1; k < p.n; ++k) phi += ((g >> k) & 1) ? p.quadratic[j * p.n + k] : 0.0;
  }
  return std::polar(1.0, phi);
}

// Whole states and chunks, long enough for several resynchronisations, against the direct
// phases, within single-precision tolerance.
TEST(SinglePrecisionPhaseWalk, MatchesTheDirectPhasesWithinSinglePrecision) {
  std::mt19937_64 rng(0xf32b0001);
  for (std::uint64_t n : {1U, 4U, 11U, 13U}) {
    const Poly p = random_poly(n, rng);
    const std::uint64_t len = std::uint64_t{1} << n;
    for (std::uint64_t count : {len, std::max<std::uint64_t>(len / 4, 1)}) {
      std::vector<cf> amps = test::random_values<cf>(len, rng);
      const std::vector<cf> in = amps;
      for (std::uint64_t base = 0; base < len; base += count) {
        apply_phase_polynomial(p.view(), amps.data() + base, count, base);
      }
      double worst = 0;
      for (std::uint64_t g = 0; g < len; ++g) {
        const std::complex<double> want = std::complex<double>(in[g]) * direct(p, g);
        worst = std::max(worst, std::abs(std::complex<double>(amps[g]) - want));
      }
      // Each step narrows its phase change (up to tens of radians here) to single precision.
      EXPECT_LT(worst, 3e-5) << "n " << n << " chunk " << count;
    }
  }
}

// The walk restarts from the exact phase at its first amplitude and at every 256th step:
// in a chunk of 512 at local index 0 and at local index 384 (step 256, Gray code 384). From
// amplitudes of 1 + 0i the result is then exactly the narrowed double cosine and sine.
TEST(SinglePrecisionPhaseWalk, ResynchronisesFromTheExactPhaseEvery256Steps) {
  std::mt19937_64 rng(0xf32b0002);
  const Poly p = random_poly(12, rng);
  const std::uint64_t base = 512 * 5;
  std::vector<cf> amps(512, cf(1.0F, 0.0F));
  apply_phase_polynomial(p.view(), amps.data(), amps.size(), base);
  for (std::uint64_t local : {0U, 384U}) {
    const double phi = exact_phase(p.view(), base + local);
    EXPECT_EQ(amps[local], cf(static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)))) << local;
  }
  // A chunk of one amplitude takes only its exact phase.
  cf one(1.0F, 0.0F);
  apply_phase_polynomial(p.view(), &one, 1, 7);
  const double phi7 = exact_phase(p.view(), 7);
  EXPECT_EQ(one, cf(static_cast<float>(std::cos(phi7)), static_cast<float>(std::sin(phi7))));
}

// The walk transcribed from its definition, to check the precision split bit for bit: the
// exact phases and each step's change in double precision; the change narrowed and its sine
// and cosine taken in single precision; the compensated update on floats with fmaf; every
// 256th step the double-precision cosine and sine of the exact phase, narrowed.
std::vector<cf> emulate_walk(const Poly& p, std::vector<cf> a, std::uint64_t base) {
  const auto exact = [&](std::uint64_t g, float& c, float& s) {
    double phi = p.global;
    for (std::uint64_t i = 0; i < p.n; ++i) {
      if (((g >> i) & 1) == 0) continue;
      phi += p.linear[i];
      for (std::uint64_t j = i + 1; j < p.n; ++j) {
        if (((g >> j) & 1) != 0) phi += p.quadratic[i * p.n + j];
      }
    }
    c = static_cast<float>(std::cos(phi));
    s = static_cast<float>(std::sin(phi));
  };
  const auto rotate = [](cf& x, float c, float s) {
    const float cr = c * x.real(), si = s * x.imag(), ci = c * x.imag(), sr = s * x.real();
    x = {cr - si, ci + sr};
  };
  float c, s, ec = 0.0F, es = 0.0F;
  exact(base, c, s);
  rotate(a[0], c, s);
  for (std::uint64_t i = 1; i < a.size(); ++i) {
    const std::uint64_t u = i ^ (i >> 1), v = base + u;
    if (i % 256 == 0) {
      exact(v, c, s);
      ec = es = 0.0F;
    } else {
      std::uint64_t m = 0;
      while (((i >> m) & 1) == 0) ++m;
      double theta = p.linear[m];
      for (std::uint64_t j = 0; j < p.n; ++j) {
        if (j != m) theta += static_cast<double>((v >> j) & 1) * p.quadratic[m * p.n + j];
      }
      const float delta = static_cast<float>(((v >> m) & 1) != 0 ? theta : -theta);
      const float sd = sinf(delta), cd = cosf(delta);
      const float sre = ec + c, sim = es + s;
      const float p1 = sre * cd, p2 = sim * sd, p3 = sre * sd, p4 = sim * cd;
      const float ea = fmaf(sre, cd, -p1), eb = fmaf(sim, sd, -p2), ec3 = fmaf(sre, sd, -p3), ed = fmaf(sim, cd, -p4);
      c = p1 - p2;
      s = p3 + p4;
      ec = (ea - eb) + ((p1 - c) - p2);
      es = (ec3 + ed) + ((p3 - s) + p4);
    }
    rotate(a[u], c, s);
  }
  return a;
}

// A random polynomial, and a merged controlled-phase ladder: one hub bit coupled to all
// others, which have no other partner (one with a negative zero), so that most phase
// changes come from the per-chunk memo.
Poly ladder_poly(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-3.2, 3.2);
  constexpr std::uint64_t n = 12, hub = 9;
  Poly p{std::vector<double>(n), std::vector<double>(n * n, 0.0), u(rng), n};
  for (double& x : p.linear) x = u(rng);
  p.linear[1] = -0.0;
  for (std::uint64_t j = 0; j < n; ++j) {
    if (j != hub) p.quadratic[hub * n + j] = p.quadratic[j * n + hub] = u(rng);
  }
  p.quadratic[2 * n + 5] = p.quadratic[5 * n + 2] = -0.0;
  return p;
}

TEST(SinglePrecisionPhaseWalk, FollowsTheTranscriptionBitForBit) {
  using Chunks = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (count, base)
  struct Case {
    const char* name;
    std::uint64_t seed;
    Poly (*poly)(std::mt19937_64&);
    Chunks chunks;
  };
  const Case cases[] = {
      {"random", 0xf32b0004, [](std::mt19937_64& rng) { return random_poly(12, rng); },
       {{4096, 0}, {1024, 3072}, {512, 512}, {2, 6}, {1, 9}}},
      {"ladder", 0xf32b0007, ladder_poly, {{4096, 0}, {1024, 3072}, {512, 512}, {256, 1792}, {8, 24}}},
  };
  for (const Case& c : cases) {
    std::mt19937_64 rng(c.seed);
    const Poly p = c.poly(rng);
    for (const auto& [count, base] : c.chunks) {
      const std::vector<cf> in = test::random_values<cf>(count, rng);
      std::vector<cf> got = in;
      apply_phase_polynomial(p.view(), got.data(), count, base);
      const std::vector<cf> want = emulate_walk(p, in, base);
      EXPECT_TRUE(test::same_bits(got, want)) << c.name << " chunk " << count << " at " << base
                                              << ": first difference at " << test::first_difference(got, want);
    }
  }
}

// Both forms, called directly, against the transcription: chunks of fewer than eight
// segments (lanes left idle), of exactly eight and of several groups of eight, with rows
// taken from the memo and rows computed per step.
TEST(SinglePrecisionPhaseWalk, PortableAndVectorWalksFollowTheTranscriptionBitForBit) {
  std::mt19937_64 rng(0xf32b0008);
  Poly p = random_poly(14, rng);
  // Bits 0 and 3 get a single partner each, so their changes come from the memo.
  for (std::uint64_t j = 0; j < p.n; ++j) {
    for (std::uint64_t b : {0U, 3U}) {
      if (j != b && j != 11) p.quadratic[b * p.n + j] = p.quadratic[j * p.n + b] = 0.0;
    }
  }
  using Walk = void (*)(const PhasePolynomial&, c32*, std::size_t, std::uint64_t);
  std::vector<std::pair<const char*, Walk>> walks = {{"portable", apply_phase_polynomial_portable<c32>}};
  if (cpu_has_avx2_fma()) walks.emplace_back("avx2", simd::apply_phase_polynomial_avx2<c32>);
  for (const auto& [count, base] : {std::pair<std::uint64_t, std::uint64_t>{16384, 0}, {4096, 8192}, {2048, 2048},
                                    {1024, 3072}, {512, 512}, {256, 1792}, {64, 64}, {4, 12}, {2, 6}, {1, 9}}) {
    const std::vector<cf> in = test::random_values<cf>(count, rng);
    const std::vector<cf> want = emulate_walk(p, in, base);
    for (const auto& [name, walk] : walks) {
      std::vector<cf> got = in;
      walk(p.view(), got.data(), count, base);
      EXPECT_TRUE(test::same_bits(got, want)) << name << " chunk " << count << " at " << base
                                                 << ": first difference at " << test::first_difference(got, want);
    }
  }
}

TEST(SinglePrecisionPhaseWalk, GlobalPhaseAloneGivesOnePhasorEverywhere) {
  Poly p;
  p.n = 10;
  p.global = 0.7;
  p.linear.assign(10, 0.0);
  p.quadratic.assign(100, 0.0);
  std::vector<cf> amps(1024, cf(1.0F, 0.0F));
  apply_phase_polynomial(p.view(), amps.data(), amps.size(), 0);
  for (const cf& a : amps) ASSERT_EQ(a, amps[0]);
  EXPECT_EQ(amps[0], cf(static_cast<float>(std::cos(0.7)), static_cast<float>(std::sin(0.7))));
}

TEST(SinglePrecisionPhaseWalk, RefusesBrokenChunksAndPayloads) {
  std::mt19937_64 rng(0xf32b0003);
  const Poly p = random_poly(4, rng);
  std::vector<cf> amps(16, cf(1.0F, 0.0F));
  EXPECT_THROW(apply_phase_polynomial(p.view(), amps.data(), 0, 0), InternalFailure);
  EXPECT_THROW(apply_phase_polynomial(p.view(), amps.data(), 12, 0), InternalFailure);
  EXPECT_THROW(apply_phase_polynomial(p.view(), amps.data(), 8, 4), InternalFailure);
  Poly short_rows = p;
  short_rows.quadratic.resize(8);
  EXPECT_THROW(apply_phase_polynomial(short_rows.view(), amps.data(), 16, 0), InternalFailure);
}

}  // namespace
}  // namespace kq
