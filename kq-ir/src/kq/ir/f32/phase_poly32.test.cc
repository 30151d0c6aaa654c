#include "kq/ir/f32/phase_poly32.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/lane_testing.test.h"

namespace kq::f32lane {
namespace {

using testing::cf;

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
TEST(LanePhasePolynomial, MatchesTheDirectPhasesWithinSinglePrecision) {
  std::mt19937_64 rng(0xf32b0001);
  for (std::uint64_t n : {1U, 4U, 11U, 13U}) {
    const Poly p = random_poly(n, rng);
    const std::uint64_t len = std::uint64_t{1} << n;
    for (std::uint64_t count : {len, std::max<std::uint64_t>(len / 4, 1)}) {
      std::vector<cf> amps = testing::random_values(len, rng);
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
TEST(LanePhasePolynomial, ResynchronisesFromTheExactPhaseEvery256Steps) {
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

TEST(LanePhasePolynomial, GlobalPhaseAloneGivesOnePhasorEverywhere) {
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

TEST(LanePhasePolynomial, RefusesBrokenChunksAndPayloads) {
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
}  // namespace kq::f32lane
