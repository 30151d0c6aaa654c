// The phase-polynomial walks against three independent sources: a per-amplitude evaluation
// of the polynomial in long double, a scalar transcription of the compensated Gray-code walk
// (bit for bit), and each other (tabulated vs direct, AVX2+FMA vs portable).
#include "kq/ir/kernels/phase_poly.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/phase_bit_tables.h"

namespace kq {
namespace {

using cd = std::complex<double>;
using test::same_bits;

struct Poly {
  std::vector<double> linear, quadratic;
  double global_phase = 0.0;
  std::uint64_t n = 0;
  PhasePolynomial view() const { return {linear, quadratic, global_phase, n}; }
};

// A random polynomial; each bit gets at most `max_couplings` partners when that is below n.
Poly random_poly(std::mt19937_64& rng, std::uint64_t n, std::uint64_t max_couplings) {
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  Poly p{std::vector<double>(n), std::vector<double>(n * n, 0.0), angle(rng), n};
  for (double& l : p.linear) l = angle(rng);
  std::vector<std::uint64_t> degree(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = i + 1; j < n; ++j) {
      if (degree[i] >= max_couplings || degree[j] >= max_couplings || rng() % 3 == 0) continue;
      p.quadratic[i * n + j] = p.quadratic[j * n + i] = angle(rng);
      ++degree[i], ++degree[j];
    }
  }
  return p;
}

std::vector<cd> random_state(std::mt19937_64& rng, std::size_t len) {
  std::normal_distribution<double> g;
  std::vector<cd> s(len);
  for (cd& a : s) a = cd(g(rng), g(rng));
  return s;
}

// phi(g) from the definition, term by term, summed in R: long double for the reference,
// double for the transcription of the walk.
template <typename R>
R phase_of(const Poly& p, std::uint64_t g) {
  R phi = p.global_phase;
  for (std::uint64_t i = 0; i < p.n; ++i) {
    if (!((g >> i) & 1)) continue;
    phi += p.linear[i];
    for (std::uint64_t j = i + 1; j < p.n; ++j) {
      if ((g >> j) & 1) phi += p.quadratic[i * p.n + j];
    }
  }
  return phi;
}

// The walk written out from its definition: exact start, compensated rotation by the phase
// change of the flipped bit, exact recomputation at every multiple of 256 steps.
void emulate_walk(const Poly& p, cd* amps, std::size_t count, std::uint64_t base) {
  const auto phase = [&](std::uint64_t g) { return phase_of<double>(p, g); };
  auto mul = [](cd& a, double c, double s) { a = cd(c * a.real() - s * a.imag(), c * a.imag() + s * a.real()); };
  double c = std::cos(phase(base)), s = std::sin(phase(base)), ec = 0, es = 0;
  mul(amps[0], c, s);
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint64_t u = i ^ (i >> 1), v = base + u, m = std::countr_zero(i);
    if (i % 256 == 0) {
      c = std::cos(phase(v)), s = std::sin(phase(v)), ec = es = 0;
    } else {
      double theta = p.linear[m];
      for (std::uint64_t j = 0; j < p.n; ++j) {
        if (j != m) theta += double((v >> j) & 1) * p.quadratic[m * p.n + j];
      }
      const double d = ((v >> m) & 1) ? theta : -theta, sd = std::sin(d), cdl = std::cos(d);
      const double sre = ec + c, sim = es + s;
      const double p1 = sre * cdl, p2 = sim * sd, p3 = sre * sd, p4 = sim * cdl;
      const double ea = std::fma(sre, cdl, -p1), eb = std::fma(sim, sd, -p2);
      const double ecc = std::fma(sre, sd, -p3), ed = std::fma(sim, cdl, -p4);
      c = p1 - p2, s = p3 + p4;
      ec = (ea - eb) + ((p1 - c) - p2);
      es = (ecc + ed) + ((p3 - s) + p4);
    }
    mul(amps[u], c, s);
  }
}

// Every (count, base) split of a state of n qubits that the walk accepts, a few per n.
std::vector<std::pair<std::size_t, std::uint64_t>> chunks_of(std::uint64_t n) {
  const std::size_t len = std::size_t{1} << n;
  std::vector<std::pair<std::size_t, std::uint64_t>> out{{len, 0}};
  for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{256}, std::size_t{512}, len / 4}) {
    if (count == 0 || count > len) continue;
    out.emplace_back(count, 0);
    out.emplace_back(count, len - count);
    if (len / count > 2) out.emplace_back(count, count * (len / count / 2 + 1));
  }
  return out;
}

TEST(PhasePolynomial, WalksMatchPerAmplitudeEvaluation) {
  std::mt19937_64 rng(31041);
  for (std::uint64_t n : {1u, 2u, 5u, 9u, 11u}) {
    for (std::uint64_t couplings : {std::uint64_t{4}, n}) {
      const Poly p = random_poly(rng, n, couplings);
      const auto tables = build_phase_bit_tables(p.view());
      const std::vector<cd> input = random_state(rng, std::size_t{1} << n);
      for (auto [count, base] : chunks_of(n)) {
        std::vector<cd> direct(input.begin() + base, input.begin() + base + count);
        std::vector<cd> tabulated = direct;
        apply_phase_polynomial(p.view(), direct.data(), count, base);
        double worst = 0;
        for (std::size_t k = 0; k < count; ++k) {
          const long double phi = phase_of<long double>(p, base + k);
          const cd expected = input[base + k] * cd(double(std::cos(phi)), double(std::sin(phi)));
          worst = std::max(worst, std::abs(direct[k] - expected) / std::abs(input[base + k]));
        }
        EXPECT_LT(worst, 1e-12) << "n=" << n << " count=" << count << " base=" << base;
        if (tables) {
          apply_phase_polynomial_tabulated(p.view(), *tables, tabulated.data(), count, base);
          // The tables leave out exact zeros only, so the phase changes agree bit for bit.
          EXPECT_TRUE(same_bits(direct, tabulated)) << "n=" << n << " count=" << count << " base=" << base;
        } else {
          EXPECT_GT(couplings, 4u);
        }
      }
    }
  }
}

TEST(PhasePolynomial, WalkRoundsExactlyAsTheCompensatedUpdate) {
  // Bit for bit against the transcription, portable and AVX2+FMA alike: a wrong error term,
  // a missing compensation or a resynchronisation in the wrong place changes last bits.
  std::mt19937_64 rng(31042);
  for (std::uint64_t n : {3u, 10u, 12u}) {
    const Poly p = random_poly(rng, n, 4);
    const auto tables = build_phase_bit_tables(p.view());
    ASSERT_TRUE(tables);
    const std::vector<cd> input = random_state(rng, std::size_t{1} << n);
    for (auto [count, base] : chunks_of(n)) {
      std::vector<cd> expected(input.begin() + base, input.begin() + base + count);
      emulate_walk(p, expected.data(), count, base);
      std::vector<std::vector<cd>> got(4, std::vector<cd>(input.begin() + base, input.begin() + base + count));
      apply_phase_polynomial_portable(p.view(), got[0].data(), count, base);
      apply_phase_polynomial_tabulated_portable(p.view(), *tables, got[1].data(), count, base);
      int forms = 2;
      if (simd_enabled()) {
        simd::apply_phase_polynomial_avx2(p.view(), got[2].data(), count, base);
        simd::apply_phase_polynomial_tabulated_avx2(p.view(), *tables, got[3].data(), count, base);
        forms = 4;
      }
      for (int f = 0; f < forms; ++f) {
        EXPECT_TRUE(same_bits(expected, got[f])) << "form " << f << " n=" << n << " count=" << count
                                                 << " base=" << base;
      }
    }
  }
}

TEST(PhasePolynomial, DirectWalkOverWideRowsRoundsAsTheTranscription) {
  // Rows like a merged controlled-phase ladder: one hub bit coupled to every other bit, the
  // rest with a partner or two, signed zeros in the payload. The direct walk reads most phase
  // changes from a per-chunk memo; it must still give the transcription's bits everywhere.
  std::mt19937_64 rng(31046);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  for (std::uint64_t n : {6u, 11u, 13u}) {
    Poly p = random_poly(rng, n, 2);
    const std::uint64_t hub = n / 2;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j != hub) p.quadratic[hub * n + j] = p.quadratic[j * n + hub] = angle(rng);
    }
    p.linear[0] = -0.0;
    p.quadratic[1 * n + (n - 1)] = p.quadratic[(n - 1) * n + 1] = -0.0;
    ASSERT_FALSE(build_phase_bit_tables(p.view()));
    const std::vector<cd> input = random_state(rng, std::size_t{1} << n);
    for (auto [count, base] : chunks_of(n)) {
      std::vector<cd> expected(input.begin() + base, input.begin() + base + count);
      emulate_walk(p, expected.data(), count, base);
      std::vector<cd> portable(input.begin() + base, input.begin() + base + count), simd = portable;
      apply_phase_polynomial_portable(p.view(), portable.data(), count, base);
      EXPECT_TRUE(same_bits(expected, portable)) << "n=" << n << " count=" << count << " base=" << base;
      if (simd_enabled()) {
        simd::apply_phase_polynomial_avx2(p.view(), simd.data(), count, base);
        EXPECT_TRUE(same_bits(expected, simd)) << "n=" << n << " count=" << count << " base=" << base;
      }
    }
  }
}

TEST(PhasePolynomial, ResynchronisesExactlyEvery256Steps) {
  // At step i = 256 k the walk visits local index gray(i) with the phasor recomputed from
  // the polynomial: that amplitude is the input times (cos, sin) of the exact phase.
  std::mt19937_64 rng(31043);
  const Poly p = random_poly(rng, 11, 11);
  const std::vector<cd> input = random_state(rng, 2048);
  const std::uint64_t base = 1024;
  std::vector<cd> out(input.begin() + base, input.end());
  apply_phase_polynomial(p.view(), out.data(), 1024, base);
  for (std::size_t i : {0u, 256u, 512u, 768u}) {
    const std::size_t u = i ^ (i >> 1);
    const double phi = exact_phase(p.view(), base + u);
    const double c = std::cos(phi), s = std::sin(phi);
    const cd a = input[base + u];
    EXPECT_EQ(out[u], cd(c * a.real() - s * a.imag(), c * a.imag() + s * a.real())) << i;
  }
}

TEST(PhasePolynomial, DegeneratePolynomials) {
  std::mt19937_64 rng(31044);
  const std::vector<cd> input = random_state(rng, 1024);
  Poly zero{std::vector<double>(10, 0.0), std::vector<double>(100, 0.0), 0.0, 10};
  Poly global = zero;
  global.global_phase = 0.7;
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (bool tab : {false, true}) {
    auto run = [&](const Poly& p) {
      std::vector<cd> out = input;
      if (tab) {
        apply_phase_polynomial_tabulated(p.view(), *build_phase_bit_tables(p.view()), out.data(), out.size(), 0);
      } else {
        apply_phase_polynomial(p.view(), out.data(), out.size(), 0);
      }
      return out;
    };
    EXPECT_TRUE(same_bits(run(zero), input)) << tab;
    const std::vector<cd> rotated = run(global);
    for (std::size_t k = 0; k < input.size(); ++k) {
      const cd a = input[k];
      ASSERT_EQ(rotated[k], cd(c * a.real() - s * a.imag(), c * a.imag() + s * a.real())) << tab << " " << k;
    }
  }
  // A chunk of one amplitude takes the exact phase of its base only.
  const Poly p = random_poly(rng, 4, 4);
  cd one = input[5];
  apply_phase_polynomial(p.view(), &one, 1, 5);
  const double phi = exact_phase(p.view(), 5);
  EXPECT_EQ(one, cd(std::cos(phi) * input[5].real() - std::sin(phi) * input[5].imag(),
                    std::cos(phi) * input[5].imag() + std::sin(phi) * input[5].real()));
}

TEST(PhasePolynomial, ExactPhaseAddsTermsInIndexOrder) {
  // Order matters in floating point: 1e16 + 1 + 1 rounds to 1e16, (1 + 1) + 1e16 does not.
  Poly p{{1e16, 1.0, 1.0}, std::vector<double>(9, 0.0), 0.0, 3};
  EXPECT_EQ(exact_phase(p.view(), 0b111), (1e16 + 1.0) + 1.0);
  p.quadratic[0 * 3 + 2] = p.quadratic[2 * 3 + 0] = 0.5;
  p.quadratic[1 * 3 + 2] = p.quadratic[2 * 3 + 1] = 0.25;
  p.global_phase = 0.125;
  // global, linear[0], q[0][2], linear[1], q[1][2], linear[2]
  EXPECT_EQ(exact_phase(p.view(), 0b111), (((((0.125 + 1e16) + 0.5) + 1.0) + 0.25) + 1.0));
  EXPECT_EQ(exact_phase(p.view(), 0b100), 0.125 + 1.0);
}

TEST(PhaseBitTables, EntriesHoldTheSignedChanges) {
  // n = 3: bit 0 coupled to bit 2 (0.5), bit 1 uncoupled, bit 2 coupled to bit 0.
  Poly p{{0.1, 0.2, 0.3}, std::vector<double>(9, 0.0), 0.0, 3};
  p.quadratic[0 * 3 + 2] = p.quadratic[2 * 3 + 0] = 0.5;
  const auto t = build_phase_bit_tables(p.view());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->coupled_count, (std::vector<std::uint64_t>{1, 0, 1}));
  EXPECT_EQ(t->coupled_bits, (std::vector<std::uint64_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(t->delta_sin.size(), 96u);
  struct Entry {
    std::size_t index;
    double theta;
    double sign;
  };
  const Entry entries[] = {{0, 0.1, -1}, {1, 0.1 + 0.5, -1}, {2, 0.1, 1}, {3, 0.1 + 0.5, 1},  // bit 0
                           {32, 0.2, -1}, {33, 0.2, 1},                                        // bit 1
                           {64, 0.3, -1}, {65, 0.3 + 0.5, -1}, {66, 0.3, 1}, {67, 0.3 + 0.5, 1}};
  std::vector<bool> used(96, false);
  for (const Entry& e : entries) {
    EXPECT_EQ(t->delta_sin[e.index], e.sign * std::sin(e.theta)) << e.index;
    EXPECT_EQ(t->delta_cos[e.index], std::cos(e.theta)) << e.index;
    used[e.index] = true;
  }
  for (std::size_t i = 0; i < 96; ++i) {
    if (!used[i]) {
      EXPECT_TRUE(t->delta_sin[i] == 0.0 && t->delta_cos[i] == 0.0) << i;
    }
  }
}

TEST(PhaseBitTables, CouplingLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> row0;  // couplings of bit 0 to bits 1..5
    bool built;
  };
  const Case cases[] = {
      {"four", {0.1, 0.2, 0.0, 0.3, 0.4}, true},
      {"five", {0.1, 0.2, 0.5, 0.3, 0.4}, false},
      {"nan couples", {0.1, 0.2, nan, 0.3, 0.4}, false},
      {"negative zero does not", {0.1, 0.2, -0.0, 0.3, 0.4}, true},
  };
  for (const Case& c : cases) {
    Poly p{std::vector<double>(6, 0.1), std::vector<double>(36, 0.0), 0.0, 6};
    for (std::uint64_t j = 1; j < 6; ++j) p.quadratic[j] = p.quadratic[j * 6] = c.row0[j - 1];
    const auto t = build_phase_bit_tables(p.view());
    EXPECT_EQ(t.has_value(), c.built) << c.name;
    if (t) {
      EXPECT_EQ(t->coupled_count[0], 4u) << c.name;
    }
  }
  const auto empty = build_phase_bit_tables(Poly{}.view());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->coupled_count.empty() && empty->delta_sin.empty());
}

TEST(PhasePolynomial, BadChunksStopTheCall) {
  std::mt19937_64 rng(31045);
  const Poly p = random_poly(rng, 4, 4);
  const auto t = build_phase_bit_tables(p.view());
  std::vector<cd> amps(32, cd(1, 0));
  Poly short_payload = p;
  short_payload.quadratic.resize(8);
  struct Case {
    const char* name;
    const Poly* poly;
    std::size_t count;
    std::uint64_t base;
  };
  const Case cases[] = {{"empty", &p, 0, 0},           {"not a power of two", &p, 3, 0},
                        {"longer than the state", &p, 32, 0}, {"misaligned base", &p, 4, 2},
                        {"short quadratic", &short_payload, 16, 0}};
  for (const Case& c : cases) {
    EXPECT_THROW(apply_phase_polynomial(c.poly->view(), amps.data(), c.count, c.base), InternalFailure) << c.name;
    EXPECT_THROW(apply_phase_polynomial_tabulated(c.poly->view(), *t, amps.data(), c.count, c.base),
                 InternalFailure)
        << c.name;
  }
  PhaseBitTables bad = *t;
  bad.coupled_count[1] = 5;
  EXPECT_THROW(apply_phase_polynomial_tabulated(p.view(), bad, amps.data(), 16, 0), InternalFailure);
  bad = *t;
  bad.delta_cos.resize(40);
  EXPECT_THROW(apply_phase_polynomial_tabulated(p.view(), bad, amps.data(), 16, 0), InternalFailure);
}

}  // namespace
}  // namespace kq
