/*
 * Tests the adjoint kernels against plain definitions. Reference results come from seeded Gaussian
 * random states, a matrix-built Pauli application and a direct inner product. Kernels with a
 * parallel split are run both ways under ScopedWorkers(4) and compared exactly where the split
 * should only change the schedule. The chunk rules are checked against worked numbers.
 */
#include "kq/ir/adjoint/adjoint_kernels.h"

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::adjoint {
namespace {

using State = std::vector<Amp>;

// A fixed seed gives the same state every run, so exact comparisons are repeatable.
State random_state(std::uint64_t len, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  State s(len);
  for (Amp& a : s) a = Amp(g(rng), g(rng));
  return s;
}

// P on qubit q by definition: P|b> = sum_r P(r, b) |r>.
State pauli_on(const State& s, std::uint8_t code, std::uint64_t q) {
  // Row-major 2x2 matrices for codes 0..3: identity, X, Y, Z; codes of 4 or more also use the
  // identity.
  const Amp m[4][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {0, Amp(0, -1), Amp(0, 1), 0}, {1, 0, 0, -1}};
  const Amp* p = m[code < 4 ? code : 0];
  State out(s.size());
  for (std::uint64_t i = 0; i < s.size(); ++i) {
    const std::uint64_t b = (i >> q) & 1, j = i ^ (std::uint64_t{1} << q);
    // Diagonal entry P(b, b) times the own amplitude plus off-diagonal P(b, 1-b) times the
    // partner.
    out[i] = p[2 * b + b] * s[i] + p[2 * b + (1 - b)] * s[j];
  }
  return out;
}

Amp inner(const State& a, const State& b) {
  Amp s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::conj(a[i]) * b[i];
  return s;
}

TEST(AdjointKernels, ChunkRules) {
  // (len, workers) -> power-of-two chunk
  EXPECT_EQ(power_of_two_chunk(1 << 16, 8), 4096u);
  // 2^20 / 32 = 32768, already a power of two.
  EXPECT_EQ(power_of_two_chunk(1 << 20, 8), 32768u);
  EXPECT_EQ(power_of_two_chunk(3 << 20, 8), 131072u);  // 98304 rounds up
  EXPECT_EQ(power_of_two_chunk(1 << 20, 0), 262144u);  // a pool reporting 0 counts as 1
  // (len, q, workers) -> block chunk: whole blocks of 2^(q+1)
  EXPECT_EQ(block_chunk(1 << 16, 0, 4), 4096u);
  EXPECT_EQ(block_chunk(1 << 16, 13, 4), 16384u);
  EXPECT_EQ(block_chunk(1 << 16, 15, 4), 65536u);  // the highest qubit: one chunk, so serial
  // q = 14: the 32768 block is larger than t = 4096, so one block.
  EXPECT_EQ(block_chunk(1 << 16, 14, 4), 32768u);
}

TEST(AdjointKernels, PairGateSplitsOnlyChangeTheSchedule) {
  const std::uint64_t n = 16, len = std::uint64_t{1} << n;
  const Amp m[4] = {Amp(0.6, 0.1), Amp(-0.2, 0.7), Amp(0.3, -0.5), Amp(0.8, 0.05)};
  kq::test::ScopedWorkers four(4);
  // Includes q = n - 1, where one chunk covers the state and the parallel call runs serially.
  for (const std::uint64_t q : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, n - 1}) {
    State serial = random_state(len, q), parallel = serial;
    adjoint_apply_pair_gate(serial.data(), len, m, q, false);
    adjoint_apply_pair_gate(parallel.data(), len, m, q, true);
    // Exact equality: the split must not change any value.
    EXPECT_EQ(serial, parallel) << "q=" << q;
    // A 6-qubit state checks the serial result against the 2x2 product pair by pair.
    State small = random_state(64, q % 6), want = small;
    adjoint_apply_pair_gate(small.data(), 64, m, q % 6, false);
    for (std::uint64_t i = 0; i < 64; ++i) {
      // Indices with the bit set are reached as partner j of their low index.
      if ((i >> (q % 6)) & 1) continue;
      const std::uint64_t j = i | (std::uint64_t{1} << (q % 6));
      EXPECT_NEAR(std::abs(small[i] - (m[0] * want[i] + m[1] * want[j])), 0, 1e-14);
      EXPECT_NEAR(std::abs(small[j] - (m[2] * want[i] + m[3] * want[j])), 0, 1e-14);
    }
  }
}

TEST(AdjointKernels, FixedGatesAndOverlapsMatchTheDefinitions) {
  const std::uint64_t n = 6, len = std::uint64_t{1} << n;
  const State phi = random_state(len, 1), psi = random_state(len, 2);
  kq::test::ScopedWorkers four(4);
  // Codes 0 and 4 are included to check that they leave the state unchanged and give overlap 0.
  for (std::uint8_t code = 0; code <= 4; ++code) {
    for (std::uint64_t q = 0; q < n; ++q) {
      SCOPED_TRACE(::testing::Message() << "code " << int(code) << " q " << q);
      State s = psi;
      adjoint_apply_fixed_gate(s.data(), len, code, q, n);
      const State want = pauli_on(psi, code, q);
      // Exact equality holds since the reference's products with 0, 1 and ±i are exact.
      for (std::uint64_t i = 0; i < len; ++i) EXPECT_EQ(s[i], want[i]);
      const double im = code >= 1 && code <= 3 ? inner(phi, want).imag() : 0.0;
      EXPECT_NEAR(adjoint_generator_overlap_im(code, phi.data(), psi.data(), len, q, false), im, 1e-12);
      // With 64 amplitudes and 4 workers a chunk is 4 for q = 0, so low qubits do take the split
      // path.
      EXPECT_NEAR(adjoint_generator_overlap_im(code, phi.data(), psi.data(), len, q, true), im, 1e-12);
    }
  }
  State s = psi;
  // q = n is past the qubits and must not change anything.
  adjoint_apply_fixed_gate(s.data(), len, 2, n, n);  // beyond the qubits: untouched
  EXPECT_EQ(s, psi);
  // start equal to end covers no block, so the sum is zero.
  EXPECT_EQ(adjoint_generator_overlap(1, phi.data(), psi.data(), 2, 8, 8), Amp(0));
}

TEST(AdjointKernels, PairOverlapsAndPauliStringsMatchTheDefinitions) {
  const std::uint64_t n = 5, len = std::uint64_t{1} << n;
  const State phi = random_state(len, 3), psi = random_state(len, 4);
  for (std::uint8_t ca = 1; ca <= 3; ++ca) {
    for (std::uint8_t cb = 1; cb <= 3; ++cb) {
      // Both qubit orders, a below b and a above b.
      for (const auto& [a, b] : {std::pair<std::uint64_t, std::uint64_t>{0, 3}, {4, 1}}) {
        const State p = pauli_on(pauli_on(psi, cb, b), ca, a);
        EXPECT_NEAR(adjoint_pauli_pair_overlap(phi.data(), psi.data(), len, ca, a, cb, b), inner(phi, p).imag(), 1e-12);
        // Y is skipped below because a string is given only by X and Z masks.
        if (ca == 2 || cb == 2) continue;
        // phi += c P psi for X/Z strings, in one chunk or in several.
        const std::uint64_t x = (ca == 1 ? 1u << a : 0) | (cb == 1 ? 1u << b : 0);
        const std::uint64_t z = (ca == 3 ? 1u << a : 0) | (cb == 3 ? 1u << b : 0);
        const Amp c(0.75, 0);
        State whole = phi, pieces = phi;
        add_pauli_string(whole.data(), psi.data(), len, x, z, c, false);
        for (std::uint64_t k = 0; k < 4; ++k) {
          // Four chunks of 8 cover the 32 amplitudes; their result must equal the single-chunk
          // result exactly.
          apply_pauli_string_chunk(pieces.data() + 8 * k, k, 8, 8, x, z, c, psi.data());
        }
        EXPECT_EQ(whole, pieces);
        if (simd_enabled()) {
          State wide = phi;
          for (std::uint64_t k = 0; k < 4; ++k) {
            apply_pauli_string_chunk_avx2(wide.data() + 8 * k, k, 8, 8, x, z, c, psi.data());
          }
          // memcmp compares the bits, signed zeros included.
          EXPECT_EQ(std::memcmp(wide.data(), whole.data(), len * sizeof(Amp)), 0) << "x=" << x << " z=" << z;
        }
        for (std::uint64_t i = 0; i < len; ++i) EXPECT_NEAR(std::abs(whole[i] - (phi[i] + c * p[i])), 0, 1e-14);
      }
    }
  }
}

// Permutations with phases skip the exact-zero products of the dense step: same values.
TEST(AdjointKernels, MonomialPairMatchesTheDenseStep) {
  const std::uint64_t n = 16, len = std::uint64_t{1} << n;
  // Both phases have modulus 1: 0.36 + 0.64 and 0.0784 + 0.9216.
  const Amp w(0.6, 0.8), v(-0.28, 0.96);
  // (row-major 4x4, columns of the nonzero entries)
  const std::pair<std::array<Amp, 16>, std::array<std::uint8_t, 4>> gates[] = {
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}, {0, 1, 3, 2}},  // CNOT
      {{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {0, 2, 1, 3}},  // SWAP
      {{w, 0, 0, 0, 0, v, 0, 0, 0, 0, v, 0, 0, 0, 0, w}, {0, 1, 2, 3}},  // diagonal
      {{0, 0, w, 0, 0, 0, 0, v, Amp(0, 1), 0, 0, 0, 0, -1, 0, 0}, {2, 3, 0, 1}},
  };
  kq::test::ScopedWorkers four(4);
  for (const auto& [m, cols] : gates) {
    // Pairs in both orders; (0, n - 1) has lo = 0, which keeps the monomial kernel off its wide
    // body.
    for (const auto& [q0, q1] : {std::pair<std::uint64_t, std::uint64_t>{0, n - 1}, {9, 3}, {1, 2}, {n - 1, 1}}) {
      for (const bool parallel : {false, true}) {
        State dense = random_state(len, q0 + q1), mono = dense;
        apply_two_qubit_dense(dense.data(), len, q0, q1, std::uint64_t{1} << q0, std::uint64_t{1} << q1, m, parallel);
        // Entry r is the nonzero of row r, at column cols[r].
        const Amp entries[4] = {m[cols[0]], m[4 + cols[1]], m[8 + cols[2]], m[12 + cols[3]]};
        adjoint_apply_monomial_pair(mono.data(), len, q0, q1, cols.data(), entries, parallel);
        // Exact equality: the dense step's extra products are exact zeros.
        EXPECT_EQ(dense, mono);
      }
    }
  }
}

TEST(AdjointKernels, DenseOverlapIsTheMatrixElement) {
  const std::uint64_t n = 16, len = std::uint64_t{1} << n;
  const State phi = random_state(len, 5), psi = random_state(len, 6);
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g;
  std::vector<Amp> a(16);
  for (Amp& x : a) x = Amp(g(rng), g(rng));
  // The first listed qubit is the high local bit, and it is also the higher qubit here.
  const std::vector<std::uint64_t> qubits = {n - 1, 2};
  // Reference: (A psi) by plain indexing, first listed qubit = high local bit.
  State apsi(len);
  for (std::uint64_t i = 0; i < len; ++i) {
    const std::uint64_t r = 2 * ((i >> qubits[0]) & 1) + ((i >> qubits[1]) & 1);
    // rest clears both gate bits; j then sets them from column c.
    const std::uint64_t rest = i & ~((std::uint64_t{1} << qubits[0]) | (std::uint64_t{1} << qubits[1]));
    for (std::uint64_t c = 0; c < 4; ++c) {
      const std::uint64_t j = rest | ((c >> 1) << qubits[0]) | ((c & 1) << qubits[1]);
      apsi[i] += a[4 * r + c] * psi[j];
    }
  }
  const Amp want = inner(phi, apsi);
  kq::test::ScopedWorkers four(4);
  for (const bool parallel : {false, true}) {
    const Amp got = adjoint_dense_overlap(phi.data(), psi.data(), len, qubits, a, parallel);
    // Relative tolerance, since the reference adds its terms in a different order.
    EXPECT_NEAR(std::abs(got - want), 0, 1e-8 * std::abs(want));
  }
}

}  // namespace
}  // namespace kq::adjoint
