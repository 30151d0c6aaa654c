/*
 * Tests for the density-matrix kernels, which apply one- and two-qubit unitaries and
 * superoperators to a state of 4^n complex entries stored with ket bits low and bra bits high.
 * Dense Eigen references built from the same seeded random data check the results to a relative
 * 1e-13. Bitwise checks, through same_bits, cover the rest: every form against a scalar emulation
 * of its rounding order, Portable against AVX2, a pair call against two single calls, worker pools
 * against one worker, and step lists against one-by-one calls. Further tests cover block run
 * lengths and how bad qubits stop a call before it writes.
 */
#include "kq/ir/dm/dm_kernels.h"

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/dense_embed.test.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq::simd {
namespace {

using Dense = Eigen::MatrixXcd;
using State = std::vector<cplx>;
using test::embed;

// Entry count of an n-qubit density matrix: 2n index bits, n for the ket and n for the bra, so n =
// 3 gives 64.
std::uint64_t len_of(unsigned n) { return std::uint64_t{1} << (2 * n); }

std::vector<cplx> random_values(std::size_t count, std::uint64_t seed) {
  // mt19937_64 is fully specified by the standard, so a given seed yields the same engine output
  // on every platform.
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<cplx> v(count);
  // Real part drawn before imaginary part, each uniform in [-1, 1).
  for (auto& x : v) x = {u(gen), u(gen)};
  return v;
}

// General matrices, not unitary: the kernels are linear and assume nothing of the values.
Dense random_matrix(int d, std::uint64_t seed) {
  // The d*d values fill the matrix row by row.
  const auto v = random_values(static_cast<std::size_t>(d * d), seed);
  Dense m(d, d);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) m(i, j) = v[static_cast<std::size_t>(d * i + j)];
  return m;
}

// Flattens row by row into N entries; N must be at least rows * cols, e.g. 4 for a 2x2 matrix.
template <std::size_t N>
std::array<cplx, N> row_major(const Dense& m) {
  std::array<cplx, N> out{};
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) out[static_cast<std::size_t>(i * m.cols() + j)] = m(i, j);
  return out;
}

// Entry (r, c) is read from index r | (c << n); for n = 2, r = 1, c = 2 gives index 9.
Dense to_dense(const State& rho, unsigned n) {
  const std::uint64_t dim = std::uint64_t{1} << n;
  Dense m(static_cast<int>(dim), static_cast<int>(dim));
  for (std::uint64_t r = 0; r < dim; ++r)
    for (std::uint64_t c = 0; c < dim; ++c) m(static_cast<int>(r), static_cast<int>(c)) = rho[r | (c << n)];
  return m;
}

// sum_K K (x) conj(K), K the high factor of the index.
template <std::size_t N>
std::array<cplx, N> superop_of(const std::vector<Dense>& kraus) {
  // Zero-initialised; each Kraus operator adds its term. Row d*i + a, column d*j + b holds K_ij
  // conj(K_ab), so applied to a block indexed (ket, bra) = d*j + b it gives sum K_ij rho_jb
  // conj(K_ab) = (K rho K^dagger)_ia.
  std::array<cplx, N> s{};
  for (const Dense& k : kraus) {
    const int d = static_cast<int>(k.rows());
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        for (int a = 0; a < d; ++a)
          for (int b = 0; b < d; ++b)
            s[static_cast<std::size_t>((d * i + a) * d * d + (d * j + b))] += k(i, j) * std::conj(k(a, b));
  }
  return s;
}

Dense apply_channel(const std::vector<Dense>& kraus, const std::vector<std::uint64_t>& qubits, unsigned n,
                    const Dense& rho) {
  // Sums Kf rho Kf^dagger over all Kraus operators, each embedded into the full n-qubit space on
  // the given qubits.
  Dense out = Dense::Zero(rho.rows(), rho.cols());
  for (const Dense& k : kraus) {
    const Dense kf = embed(k, qubits, n);
    out += kf * rho * kf.adjoint();
  }
  return out;
}

// Largest entry error relative to the largest reference entry.
double relative_error(const State& rho, const Dense& ref, unsigned n) {
  const Dense got = to_dense(rho, n);
  // Dividing by the largest reference entry makes kTol independent of the overall scale of the
  // entries.
  return (got - ref).cwiseAbs().maxCoeff() / ref.cwiseAbs().maxCoeff();
}

using test::same_bits;

// Relative bound for the dense-reference tests only; every other test demands identical bits.
constexpr double kTol = 1e-13;

using Workers = test::ScopedWorkers;

std::vector<KernelForm> available_forms() {
  // Portable is always listed. Avx2 is listed only when the processor reports AVX2 and FMA, so
  // loops over forms run fewer cases elsewhere.
  std::vector<KernelForm> forms{KernelForm::Portable};
  if (cpu_has_avx2_fma()) forms.push_back(KernelForm::Avx2);
  return forms;
}

// Every qubit and every ordered pair of distinct qubits for 1 to 6 qubits; both (a, b) and (b, a)
// run, as the matrix is read with the first qubit as the high bit of the local index.
TEST(DmKernels, UnitariesMatchDenseReference) {
  for (unsigned n = 1; n <= 6; ++n) {
    // Seeds depend on n and the qubits, so each case gets its own data.
    const State start = random_values(len_of(n), 100 + n);
    const Dense rho = to_dense(start, n);
    for (std::uint64_t a = 0; a < n; ++a) {
      const Dense u2 = random_matrix(2, 200 + 10 * n + a);
      State s = start;
      dm_apply_1q_unitary(s.data(), s.size(), a, row_major<4>(u2));
      const Dense full = embed(u2, {a}, n);
      EXPECT_LT(relative_error(s, full * rho * full.adjoint(), n), kTol) << "n=" << n << " q=" << a;
      for (std::uint64_t b = 0; b < n; ++b) {
        if (a == b) continue;
        const Dense u4 = random_matrix(4, 300 + 100 * n + 10 * a + b);
        State t = start;
        dm_apply_2q_unitary(t.data(), t.size(), a, b, row_major<16>(u4));
        const Dense full2 = embed(u4, {a, b}, n);
        EXPECT_LT(relative_error(t, full2 * rho * full2.adjoint(), n), kTol) << "n=" << n << " a=" << a << " b=" << b;
      }
    }
  }
}

TEST(DmKernels, SuperopsMatchKrausReference) {
  for (unsigned n = 1; n <= 6; ++n) {
    const State start = random_values(len_of(n), 400 + n);
    const Dense rho = to_dense(start, n);
    for (std::uint64_t a = 0; a < n; ++a) {
      // Three general 2x2 Kraus operators; the channel is not trace preserving, which the linear
      // kernels do not need.
      const std::vector<Dense> k1 = {random_matrix(2, 500 + n), random_matrix(2, 510 + a), random_matrix(2, 520)};
      State s = start;
      dm_apply_1q_superop(s.data(), s.size(), a, superop_of<16>(k1));
      const Dense after1 = apply_channel(k1, {a}, n, rho);
      EXPECT_LT(relative_error(s, after1, n), kTol) << "n=" << n << " q=" << a;
      for (std::uint64_t b = 0; b < n; ++b) {
        if (a == b) continue;
        SCOPED_TRACE(testing::Message() << "n=" << n << " a=" << a << " b=" << b);
        const std::vector<Dense> k2 = {random_matrix(4, 600 + 10 * a + b), random_matrix(4, 700 + n)};
        const auto s2 = superop_of<256>(k2);
        const Dense ref2 = apply_channel(k2, {a, b}, n, rho);
        State t = start;
        dm_apply_2q_superop(t.data(), t.size(), a, b, s2);
        EXPECT_LT(relative_error(t, ref2, n), kTol);
        // The default call is checked above; here each available form is also checked through its
        // explicit entry point.
        for (KernelForm form : available_forms()) {
          State f = start;
          dm_apply_2q_superop_in(form, f.data(), f.size(), a, b, s2);
          EXPECT_LT(relative_error(f, ref2, n), kTol) << "form " << static_cast<int>(form);
        }
        // The pair: the channel k1 on a, then a second one-qubit channel on b.
        const std::vector<Dense> kb = {random_matrix(2, 800 + b), random_matrix(2, 810 + n)};
        State p = start;
        // The reference applies kb to after1, the state already changed by k1 on a.
        dm_apply_1q_superop_pair(p.data(), p.size(), a, superop_of<16>(k1), b, superop_of<16>(kb));
        EXPECT_LT(relative_error(p, apply_channel(kb, {b}, n, after1), n), kTol);
      }
    }
  }
}

// The pair kernel must reproduce two consecutive single calls bit for bit, on every ordered pair
// of distinct qubits.
TEST(DmKernels, PairGivesTheBitsOfTwoSingleCalls) {
  const auto s1 = random_values(16, 900);
  const auto s2 = random_values(16, 901);
  const std::span<const cplx, 16> v1(s1.data(), 16);
  const std::span<const cplx, 16> v2(s2.data(), 16);
  // 7 qubits run on the pool when it has workers.
  for (unsigned n : {2U, 3U, 5U, 7U}) {
    const State start = random_values(len_of(n), 910 + n);
    for (std::uint64_t q1 = 0; q1 < n; ++q1) {
      for (std::uint64_t q2 = 0; q2 < n; ++q2) {
        if (q1 == q2) continue;
        for (bool same : {false, true}) {
          // same = true passes one matrix as both superoperators.
          const auto second = same ? v1 : v2;
          State one_pass = start;
          dm_apply_1q_superop_pair(one_pass.data(), one_pass.size(), q1, v1, q2, second);
          State two_pass = start;
          dm_apply_1q_superop(two_pass.data(), two_pass.size(), q1, v1);
          dm_apply_1q_superop(two_pass.data(), two_pass.size(), q2, second);
          EXPECT_TRUE(same_bits(one_pass, two_pass)) << "n=" << n << " q1=" << q1 << " q2=" << q2 << " same=" << same;
        }
      }
    }
  }
}

// Every kernel and form behind one signature; one-qubit kernels ignore b.
struct Kernel {
  std::string name;
  // 1 or 2; BadQubitsStopBeforeAnyWrite picks its bad qubit pairs by this.
  int arity;
  // Takes the state and qubits a and b; one-qubit kernels ignore b.
  std::function<void(State&, std::uint64_t, std::uint64_t)> run;
};

std::vector<Kernel> all_kernels() {
  // Static, so the matrices outlive this call; the lambdas copy the spans, which keep pointing
  // into these vectors.
  static const auto u2 = random_values(4, 1000);
  static const auto u4 = random_values(16, 1001);
  static const auto s4 = random_values(16, 1002);
  static const auto t4 = random_values(16, 1003);
  static const auto s16 = random_values(256, 1004);
  const std::span<const cplx, 4> U2(u2.data(), 4);
  const std::span<const cplx, 16> U4(u4.data(), 16), S4(s4.data(), 16), T4(t4.data(), 16);
  const std::span<const cplx, 256> S16(s16.data(), 256);
  // Default entry points. The explicit-form entries below reuse the same names, as
  // BadQubitsStopBeforeAnyWrite expects this name in the stop message of either.
  std::vector<Kernel> k = {
      {"dm_apply_1q_unitary", 1, [=](State& r, auto a, auto) { dm_apply_1q_unitary(r.data(), r.size(), a, U2); }},
      {"dm_apply_2q_unitary", 2, [=](State& r, auto a, auto b) { dm_apply_2q_unitary(r.data(), r.size(), a, b, U4); }},
      {"dm_apply_1q_superop", 1, [=](State& r, auto a, auto) { dm_apply_1q_superop(r.data(), r.size(), a, S4); }},
      {"dm_apply_2q_superop", 2, [=](State& r, auto a, auto b) { dm_apply_2q_superop(r.data(), r.size(), a, b, S16); }},
      {"dm_apply_1q_superop_pair", 2,
       [=](State& r, auto a, auto b) { dm_apply_1q_superop_pair(r.data(), r.size(), a, S4, b, T4); }},
  };
  // One set of entries per available form, so each form is tested alongside the default call.
  for (KernelForm f : available_forms()) {
    k.insert(k.end(), {
        {"dm_apply_1q_unitary", 1,
         [=](State& r, auto a, auto) { dm_apply_1q_unitary_in(f, r.data(), r.size(), a, U2); }},
        {"dm_apply_2q_unitary", 2,
         [=](State& r, auto a, auto b) { dm_apply_2q_unitary_in(f, r.data(), r.size(), a, b, U4); }},
        {"dm_apply_1q_superop", 1,
         [=](State& r, auto a, auto) { dm_apply_1q_superop_in(f, r.data(), r.size(), a, S4); }},
        {"dm_apply_2q_superop", 2,
         [=](State& r, auto a, auto b) { dm_apply_2q_superop_in(f, r.data(), r.size(), a, b, S16); }},
        {"dm_apply_1q_superop_pair", 2,
         [=](State& r, auto a, auto b) { dm_apply_1q_superop_pair_in(f, r.data(), r.size(), a, S4, b, T4); }},
    });
  }
  return k;
}

TEST(DmKernels, ParallelGivesTheBitsOfSerial) {
  // 7 qubits is the smallest state that goes to the pool.
  for (unsigned n : {7U, 8U}) {
    const State start = random_values(len_of(n), 1100 + n);
    // The lowest and highest qubit in both orders, plus (2, 5); one-qubit kernels use only a.
    const std::pair<std::uint64_t, std::uint64_t> pairs[] = {{0, n - 1}, {n - 1, 0}, {2, 5}};
    int index = 0;
    for (const Kernel& k : all_kernels()) {
      for (auto [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << "kernel #" << index << " " << k.name << " n=" << n << " a=" << a
                                        << " b=" << b);
        State serial = start;
        {
          // One worker gives the serial reference; the scope ends that pool before the parallel
          // runs make their own.
          Workers w(1);
          k.run(serial, a, b);
        }
        // A kernel that left the state alone would make the comparison below prove nothing.
        ASSERT_FALSE(same_bits(serial, start));
        for (int workers : {2, 3, 4, 7}) {
          Workers w(workers);
          State parallel = start;
          k.run(parallel, a, b);
          EXPECT_TRUE(same_bits(parallel, serial)) << workers << " workers";
        }
      }
      ++index;
    }
  }
}

// Groups enumerated from the index bits alone: for every index with the group's bits
// clear, the D*D entry indices in vector order D*k + l (first qubit high in k and l).
std::vector<std::vector<std::uint64_t>> groups_of(unsigned n, const std::vector<std::uint64_t>& qubits) {
  // Mask of the ket bit q and the bra bit q + n of each qubit; indices with any of them set are
  // skipped, so each group is listed once, from its all-clear index.
  std::uint64_t bits = 0;
  for (auto q : qubits) bits |= (std::uint64_t{1} << q) | (std::uint64_t{1} << (q + n));
  const std::size_t d = std::size_t{1} << qubits.size();
  // Local bit (size - 1 - i) moves to qubit qubits[i], so the first qubit is the high bit; for
  // qubits {2, 0}, local 2 (binary 10) becomes 1 << 2 = 4.
  const auto spread = [&](std::size_t local) {  // local index -> basis bits of the qubits
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < qubits.size(); ++i)
      x |= static_cast<std::uint64_t>((local >> (qubits.size() - 1 - i)) & 1) << qubits[i];
    return x;
  };
  std::vector<std::vector<std::uint64_t>> out;
  // Yields 4^n / d^2 groups; for n = 3 and one qubit, 16 groups of 4 entries.
  for (std::uint64_t base = 0; base < len_of(n); ++base) {
    if (base & bits) continue;
    std::vector<std::uint64_t> g;
    for (std::size_t k = 0; k < d; ++k)
      for (std::size_t l = 0; l < d; ++l) g.push_back(base | spread(k) | (spread(l) << n));
    out.push_back(g);
  }
  return out;
}

// Plain products rounded one by one; sums left to right.
struct Scalar {
  // Holds a result as two doubles, so each product and sum is written out as one explicit double
  // operation in a fixed order.
  double re = 0.0, im = 0.0;
};
Scalar times(cplx x, cplx y) {
  // Four products, each rounded on its own, then (rr - ii, ri + ir).
  const double rr = x.real() * y.real(), ii = x.imag() * y.imag();
  const double ri = x.real() * y.imag(), ir = x.imag() * y.real();
  return {rr - ii, ri + ir};
}
Scalar times_conj(cplx x, cplx y) {
  // x * conj(y): (xr*yr + xi*yi, xi*yr - xr*yi).
  const double rr = x.real() * y.real(), ii = x.imag() * y.imag();
  const double ir = x.imag() * y.real(), ri = x.real() * y.imag();
  return {rr + ii, ir - ri};
}
Scalar plus(Scalar a, Scalar b) { return {a.re + b.re, a.im + b.im}; }
cplx as_cplx(Scalar a) { return {a.re, a.im}; }

// U rho U^dagger: T_ij = sum_k U_ik rho_kj, then rho'_ij = sum_k T_ik conj(U_jk).
State emulate_unitary(const State& start, unsigned n, const std::vector<std::uint64_t>& qubits,
                      const std::vector<cplx>& u) {
  State out = start;
  const std::size_t d = std::size_t{1} << qubits.size();
  for (const auto& g : groups_of(n, qubits)) {
    std::vector<cplx> t(d * d);
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) {
        // Sums start from the first product rather than from zero; adding a -0.0 product to +0.0
        // would give +0.0 and change the bits.
        Scalar acc = times(u[d * i], start[g[j]]);
        for (std::size_t k = 1; k < d; ++k) acc = plus(acc, times(u[d * i + k], start[g[d * k + j]]));
        t[d * i + j] = as_cplx(acc);
      }
    // Second pass over the bra index: rho'_ij = sum_k T_ik conj(U_jk).
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) {
        Scalar acc = times_conj(t[d * i], u[d * j]);
        for (std::size_t k = 1; k < d; ++k) acc = plus(acc, times_conj(t[d * i + k], u[d * j + k]));
        // Writes land in out, while start is only read, so no group reads an entry another group
        // has already rewritten.
        out[g[d * i + j]] = as_cplx(acc);
      }
  }
  return out;
}

// vec rho -> S vec rho. One qubit: sums from the first term. Two qubits: accumulators
// start at zero; the fused form (the AVX2 body) forms x_j * S_ij with one fma per part.
State emulate_superop(const State& start, unsigned n, const std::vector<std::uint64_t>& qubits,
                      const std::vector<cplx>& s, bool fused) {
  State out = start;
  // 4 for one qubit, 16 for two; S is m x m and each group has m entries.
  const std::size_t m = std::size_t{1} << (2 * qubits.size());
  for (const auto& g : groups_of(n, qubits)) {
    for (std::size_t i = 0; i < m; ++i) {
      // One qubit: the first product seeds the sum and j starts at 1. Two qubits: the sum starts
      // at zero and j at 0, so the first step is 0 + p.
      Scalar acc = m == 4 ? times(s[m * i], start[g[0]]) : Scalar{};
      for (std::size_t j = m == 4 ? 1 : 0; j < m; ++j) {
        const cplx c = s[m * i + j];
        const cplx x = start[g[j]];
        // Fused real part: c.im * x.im is rounded, then x.re * c.re minus it rounds once inside
        // fma; the imaginary part likewise with c.im * x.real.
        const Scalar p = fused ? Scalar{std::fma(x.real(), c.real(), -(c.imag() * x.imag())),
                                        std::fma(x.imag(), c.real(), c.imag() * x.real())}
                               : times(c, x);
        acc = plus(acc, p);
      }
      out[g[i]] = as_cplx(acc);
    }
  }
  return out;
}

// Each form must match the scalar emulation of its own order exactly, on every qubit and ordered
// pair of 3 qubits.
TEST(DmKernels, EachFormKeepsItsRoundingOrder) {
  const unsigned n = 3;
  const State start = random_values(len_of(n), 1200);
  const auto u2 = random_values(4, 1201), u4 = random_values(16, 1202);
  const auto s4 = random_values(16, 1203), s16 = random_values(256, 1204);
  for (KernelForm form : available_forms()) {
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form));
    for (std::uint64_t a = 0; a < n; ++a) {
      State got = start;
      dm_apply_1q_unitary_in(form, got.data(), got.size(), a, std::span<const cplx, 4>(u2.data(), 4));
      EXPECT_TRUE(same_bits(got, emulate_unitary(start, n, {a}, u2))) << "1q unitary q=" << a;
      got = start;
      dm_apply_1q_superop_in(form, got.data(), got.size(), a, std::span<const cplx, 16>(s4.data(), 16));
      EXPECT_TRUE(same_bits(got, emulate_superop(start, n, {a}, s4, false))) << "1q superop q=" << a;
      for (std::uint64_t b = 0; b < n; ++b) {
        if (a == b) continue;
        SCOPED_TRACE(testing::Message() << "a=" << a << " b=" << b);
        got = start;
        dm_apply_2q_unitary_in(form, got.data(), got.size(), a, b, std::span<const cplx, 16>(u4.data(), 16));
        EXPECT_TRUE(same_bits(got, emulate_unitary(start, n, {a, b}, u4))) << "2q unitary";
        got = start;
        dm_apply_2q_superop_in(form, got.data(), got.size(), a, b, std::span<const cplx, 256>(s16.data(), 256));
        // Only the AVX2 two-qubit superoperator is emulated fused; every other kernel follows one
        // rounding order in both forms.
        const bool fused = form == KernelForm::Avx2;
        EXPECT_TRUE(same_bits(got, emulate_superop(start, n, {a, b}, s16, fused))) << "fused=" << fused;
      }
    }
  }
}

// Inputs where the order of signed zeros and overflows shows: zeros of both signs and huge
// entries among random ones, and matrices with zero, real and imaginary entries.
TEST(DmKernels, ExactFormsGiveIdenticalBits) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2 form on this processor";
  // r = gen() % 8. For r below 5 the real part becomes a special value when r is odd (1, 3) and
  // the imaginary part when r % 3 is not 0 (1, 2, 4); r = 0 and r of 5 to 7 leave the entry as
  // drawn.
  const auto sharpen = [](std::vector<cplx> v, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    const double special[] = {0.0, -0.0, 1e300, -1e300, 1.0};
    for (auto& x : v) {
      const auto r = gen() % 8;
      if (r < 5) x = {r % 2 ? special[gen() % 5] : x.real(), r % 3 ? special[gen() % 5] : x.imag()};
    }
    return v;
  };
  const auto u2 = sharpen(random_values(4, 1501), 1511), u4 = sharpen(random_values(16, 1502), 1512);
  const auto s4 = sharpen(random_values(16, 1503), 1513), t4 = sharpen(random_values(16, 1504), 1514);
  const std::span<const cplx, 4> U2(u2.data(), 4);
  const std::span<const cplx, 16> U4(u4.data(), 16), S4(s4.data(), 16), T4(t4.data(), 16);
  // The two-qubit superoperator is left out: EachFormKeepsItsRoundingOrder expects its AVX2 form
  // to fuse, so its bits may differ from Portable.
  const struct {
    const char* name;
    bool two_qubits;
    std::function<void(KernelForm, State&, std::uint64_t, std::uint64_t)> run;
  } kernels[] = {
      {"1q unitary", false,
       [&](KernelForm f, State& r, auto a, auto) { dm_apply_1q_unitary_in(f, r.data(), r.size(), a, U2); }},
      {"2q unitary", true,
       [&](KernelForm f, State& r, auto a, auto b) { dm_apply_2q_unitary_in(f, r.data(), r.size(), a, b, U4); }},
      {"1q superop", false,
       [&](KernelForm f, State& r, auto a, auto) { dm_apply_1q_superop_in(f, r.data(), r.size(), a, S4); }},
      {"pair", true,
       [&](KernelForm f, State& r, auto a, auto b) {
         dm_apply_1q_superop_pair_in(f, r.data(), r.size(), a, S4, b, T4);
       }},
  };
  for (unsigned n : {1U, 2U, 4U, 5U}) {
    const State start = sharpen(random_values(len_of(n), 1520 + n), 1530 + n);
    for (const auto& k : kernels) {
      for (std::uint64_t a = 0; a < n; ++a) {
        for (std::uint64_t b = 0; b < n; ++b) {
          // Two-qubit kernels need a != b; one-qubit kernels run once per a, with b = 0.
          if (k.two_qubits ? a == b : b != 0) continue;
          State portable = start, avx2 = start;
          k.run(KernelForm::Portable, portable, a, b);
          k.run(KernelForm::Avx2, avx2, a, b);
          EXPECT_TRUE(same_bits(portable, avx2)) << k.name << " n=" << n << " a=" << a << " b=" << b
                                                 << " first difference at " << test::first_difference(portable, avx2);
        }
      }
    }
  }
}

// Seeded random step lists: runs that fit a block, runs that do not, repeated qubits,
// every kind and both qubit orders.
std::vector<DmStep> random_steps(unsigned n, std::size_t count, std::uint64_t seed,
                                 const std::vector<std::vector<cplx>>& matrices) {
  std::mt19937_64 gen(seed);
  std::vector<DmStep> steps;
  for (std::size_t i = 0; i < count; ++i) {
    // The cast of gen() % 4 needs kind values 0 to 3, and matrices[kind] must have the size
    // apply_one_by_one reads for that kind. With one qubit only one-qubit kinds are drawn.
    const auto kind = n >= 2 ? static_cast<DmStepKind>(gen() % 4)
                             : (gen() % 2 == 0 ? DmStepKind::Unitary1q : DmStepKind::Superop1q);
    const bool two = kind == DmStepKind::Unitary2q || kind == DmStepKind::Superop2q;
    // Mostly low qubits, so that runs grow past a few steps; now and then any qubit.
    const std::uint64_t span = gen() % 4 == 0 ? n : std::min(n, 4U);
    const std::uint64_t a = gen() % span;
    // b is drawn from n - 1 values and shifted past a: n = 3, a = 1 maps 0 to 0 and 1 to 2, so b
    // != a. One-qubit kinds take b = 0 and skip the draw, so n = 1 never takes gen() % 0.
    std::uint64_t b = two ? gen() % (n - 1) : 0;
    if (two && b >= a) ++b;
    // The step keeps a pointer into matrices, which must outlive the list.
    steps.push_back({kind, a, b, matrices[static_cast<std::size_t>(kind)].data()});
  }
  return steps;
}

// The reference for step lists: one explicit-form call per step, with the matrix span sized by
// kind.
void apply_one_by_one(KernelForm f, State& r, const std::vector<DmStep>& steps) {
  for (const DmStep& s : steps) {
    switch (s.kind) {
      case DmStepKind::Unitary1q:
        dm_apply_1q_unitary_in(f, r.data(), r.size(), s.a, std::span<const cplx, 4>(s.matrix, 4));
        break;
      case DmStepKind::Unitary2q:
        dm_apply_2q_unitary_in(f, r.data(), r.size(), s.a, s.b, std::span<const cplx, 16>(s.matrix, 16));
        break;
      case DmStepKind::Superop1q:
        dm_apply_1q_superop_in(f, r.data(), r.size(), s.a, std::span<const cplx, 16>(s.matrix, 16));
        break;
      case DmStepKind::Superop2q:
        dm_apply_2q_superop_in(f, r.data(), r.size(), s.a, s.b, std::span<const cplx, 256>(s.matrix, 256));
        break;
    }
  }
}

TEST(DmKernels, StepsGiveTheBitsOfSingleCalls) {
  // Matrices indexed by DmStepKind; scaled down so that long lists stay finite.
  std::vector<std::vector<cplx>> matrices = {random_values(4, 1600), random_values(16, 1601),
                                             random_values(16, 1602), random_values(256, 1603)};
  for (auto& m : matrices)
    for (auto& x : m) x *= 0.5;
  // 7 qubits run on the pool when it has workers; 8 has more blocks than pieces.
  for (unsigned n : {1U, 3U, 5U, 7U, 8U}) {
    const State start = random_values(len_of(n), 1610 + n);
    // Fewer steps at 7 and 8 qubits, where each call covers 16384 or 65536 entries.
    const auto steps = random_steps(n, n >= 7 ? 40 : 120, 1620 + n, matrices);
    for (KernelForm f : available_forms()) {
      // One reference per form, compared against both worker counts.
      State want = start;
      apply_one_by_one(f, want, steps);
      for (int workers : {1, 3}) {
        Workers w(workers);
        State got = start;
        dm_apply_steps_in(f, got.data(), got.size(), steps);
        EXPECT_TRUE(same_bits(got, want)) << "n=" << n << " form " << static_cast<int>(f) << " workers=" << workers
                                          << " first difference at " << test::first_difference(got, want);
      }
    }
  }
}

TEST(DmKernels, BlockRunsStopAtTheQubitLimit) {
  const auto u = random_values(16, 1700);
  const auto step = [&](DmStepKind kind, std::uint64_t a, std::uint64_t b = 0) { return DmStep{kind, a, b, u.data()}; };
  // Pairs (1, 0), (3, 2), ... and a superoperator on each of their qubits fill a block; the
  // next qubit starts the next run.
  const std::uint64_t k = kDmBlockQubits;
  std::vector<DmStep> full;
  // Two-qubit unitaries on (1, 0), (3, 2), ... while q + 1 < k; if k were 4 this gives two pairs
  // plus four superoperators, so fill = 6.
  for (std::uint64_t q = 0; q + 1 < k; q += 2) full.push_back(step(DmStepKind::Unitary2q, q + 1, q));
  for (std::uint64_t q = 0; q < k; ++q) full.push_back(step(DmStepKind::Superop1q, q));
  const std::size_t fill = full.size();
  // Qubit k is one more qubit than a block holds, so the run ends before this step, and the step
  // after it is not counted either.
  full.push_back(step(DmStepKind::Superop2q, 0, k));
  full.push_back(step(DmStepKind::Unitary1q, 1));
  const struct {
    std::vector<DmStep> steps;
    std::size_t run;
  } cases[] = {
      {{}, 0},
      {{step(DmStepKind::Unitary1q, 9)}, 1},
      {{step(DmStepKind::Unitary1q, 0), step(DmStepKind::Unitary1q, 0), step(DmStepKind::Unitary2q, 1, 0)}, 3},
      {full, fill},
  };
  // The run length uses the state length only as a size. A lone step counts as a run of one, even
  // on qubit 9 of a 3-qubit state.
  for (const auto& c : cases) EXPECT_EQ(dm_block_run_length(len_of(3), c.steps), c.run) << c.steps.size() << " steps";
  // Large matrices cut runs short, down to one step.
  const std::vector<DmStep> same(8, step(DmStepKind::Unitary1q, 0));
  for (unsigned n : {3U, 12U, 13U, 14U, 20U}) {
    const std::size_t limit = dm_run_step_limit(len_of(n));
    EXPECT_EQ(dm_block_run_length(len_of(n), same), std::min<std::size_t>(8, limit)) << "n=" << n;
    // The limit is 2^27 >> 2n, at least 1: n = 3 gives 2^21 (run of 8), n = 12 gives 8, n = 13
    // gives 2, and n = 14 and n = 20 give 0, raised to 1.
    EXPECT_EQ(limit, std::max<std::size_t>(1, (std::size_t{1} << 27) >> (2 * n))) << "n=" << n;
  }
}

TEST(DmKernels, StepsWithABadQubitTouchNothing) {
  // 256 entries, enough for the matrix of any step kind.
  const auto u = random_values(256, 1800);
  const unsigned n = 3;
  const State start = random_values(len_of(n), 1801);
  const struct {
    DmStep bad;
    const char* message;
  } cases[] = {
      {{DmStepKind::Unitary1q, 3, 0, u.data()}, "dm_apply_1q_unitary: qubit 3 out of range"},
      {{DmStepKind::Unitary2q, 1, 1, u.data()}, "dm_apply_2q_unitary: the two qubits must differ"},
      {{DmStepKind::Superop2q, 0, 7, u.data()}, "dm_apply_2q_superop: qubit 7 out of range"},
  };
  for (const auto& c : cases) {
    // A valid step sits before the bad one, so an unchanged state shows the whole list is checked
    // before the first step runs.
    const std::vector<DmStep> steps = {{DmStepKind::Unitary1q, 0, 0, u.data()}, c.bad,
                                       {DmStepKind::Superop1q, 1, 0, u.data()}};
    State rho = start;
    // The message must name the single-call kernel of the bad step, even when it comes from the
    // step-list call.
    const std::string msg = test::stop_message([&] { dm_apply_steps(rho.data(), rho.size(), steps); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_TRUE(same_bits(rho, start));
  }
}

TEST(DmKernels, IdentityKeepsEveryEntry) {
  const std::array<cplx, 4> i2 = {1.0, 0.0, 0.0, 1.0};
  std::array<cplx, 16> i4{};
  std::array<cplx, 256> i16{};
  // Ones on the diagonal of a 4x4 matrix, index 5i; i4 serves both as the two-qubit identity
  // unitary and as the one-qubit identity superoperator.
  for (std::size_t i = 0; i < 4; ++i) i4[5 * i] = 1.0;
  // Diagonal of the 16x16 matrix at index 17i.
  for (std::size_t i = 0; i < 16; ++i) i16[17 * i] = 1.0;
  const unsigned n = 3;
  const State start = random_values(len_of(n), 1300);
  // Default entry points; the two-qubit superoperator goes through the Portable form here.
  const std::function<void(State&)> runs[] = {
      [&](State& r) { dm_apply_1q_unitary(r.data(), r.size(), 1, i2); },
      [&](State& r) { dm_apply_2q_unitary(r.data(), r.size(), 2, 0, i4); },
      [&](State& r) { dm_apply_1q_superop(r.data(), r.size(), 2, i4); },
      [&](State& r) { dm_apply_2q_superop_in(KernelForm::Portable, r.data(), r.size(), 0, 2, i16); },
      [&](State& r) { dm_apply_1q_superop_pair(r.data(), r.size(), 1, i4, 0, i4); },
  };
  for (std::size_t c = 0; c < std::size(runs); ++c) {
    State s = start;
    runs[c](s);
    EXPECT_TRUE(same_bits(s, start)) << "case " << c;
  }
  for (KernelForm f : available_forms()) {
    const std::function<void(State&)> form_runs[] = {
        [&](State& r) { dm_apply_1q_unitary_in(f, r.data(), r.size(), 0, i2); },
        [&](State& r) { dm_apply_2q_unitary_in(f, r.data(), r.size(), 1, 2, i4); },
        [&](State& r) { dm_apply_1q_superop_in(f, r.data(), r.size(), 0, i4); },
        [&](State& r) { dm_apply_2q_superop_in(f, r.data(), r.size(), 1, 0, i16); },
        [&](State& r) { dm_apply_1q_superop_pair_in(f, r.data(), r.size(), 2, i4, 1, i4); },
    };
    for (std::size_t c = 0; c < std::size(form_runs); ++c) {
      State s = start;
      form_runs[c](s);
      EXPECT_TRUE(same_bits(s, start)) << "form " << static_cast<int>(f) << " case " << c;
    }
  }
}

TEST(DmKernels, BasisStateExamples) {
  const std::array<cplx, 4> x = {0.0, 1.0, 1.0, 0.0};
  std::array<cplx, 16> cnot{};  // local index 2*bit(a) + bit(b): a is the control
  for (std::size_t i : {0, 1}) cnot[5 * i] = 1.0;
  // Rows 2 and 3 swapped: when a is set, b flips; when a is clear, rows 0 and 1 leave the state as
  // it is.
  cnot[4 * 2 + 3] = 1.0;
  cnot[4 * 3 + 2] = 1.0;
  const struct {
    const char* what;
    unsigned n;
    std::uint64_t one_at;
    std::function<void(State&)> run;
    std::uint64_t one_after;
  } cases[] = {
      {"X on |0><0|", 1, 0, [&](State& r) { dm_apply_1q_unitary(r.data(), r.size(), 0, x); }, 3},
      // Entry 5 is ket 1, bra 1: qubit 0 set; with qubit 0 as control both bits flip.
      {"CNOT(0,1)", 2, 5, [&](State& r) { dm_apply_2q_unitary(r.data(), r.size(), 0, 1, cnot); }, 15},
      {"CNOT(1,0)", 2, 5, [&](State& r) { dm_apply_2q_unitary(r.data(), r.size(), 1, 0, cnot); }, 5},
      // Entry 9 is ket 1, bra 2; X on qubit 1 flips bit 1 of both: ket 3, bra 0.
      {"X on qubit 1", 2, 9, [&](State& r) { dm_apply_1q_unitary(r.data(), r.size(), 1, x); }, 3},
  };
  for (const auto& c : cases) {
    // All zeros except a single 1 at one_at.
    State rho(len_of(c.n));
    rho[c.one_at] = 1.0;
    c.run(rho);
    State want(len_of(c.n));
    want[c.one_after] = 1.0;
    // Exact comparison works here, as every product is by 0 or 1.
    EXPECT_EQ(rho, want) << c.what;
  }
}

TEST(DmKernels, BadQubitsStopBeforeAnyWrite) {
  // Unlike the 1-, 3- and 0-qubit cases, 7 qubits goes through the pool, so the check must also
  // hold before work is split.
  Workers w(4);  // so that 7 qubits take the parallel path
  for (const Kernel& k : all_kernels()) {
    for (unsigned n : {0U, 1U, 3U, 7U}) {
      // 2^40, far beyond any qubit count here.
      const std::uint64_t big = std::uint64_t{1} << 40;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;
      if (k.arity == 1) {
        // Includes the largest uint64 value, so the range check must hold at the top of the type.
        bad = {{n, 0}, {n + 3, 0}, {big, 0}, {~std::uint64_t{0}, 0}};
      } else {
        bad = {{n, 0}, {0, n}, {big, 1}, {~std::uint64_t{0}, 0}};
        // Equal pairs are added only when in range, so they test the must-differ check and not the
        // range check; for n = 1 both are (0, 0).
        if (n >= 1) bad.insert(bad.end(), {{0, 0}, {n - 1, n - 1}});
      }
      const State start = random_values(len_of(n), 1400 + n);
      for (auto [a, b] : bad) {
        SCOPED_TRACE(testing::Message() << k.name << " n=" << n << " a=" << a << " b=" << b);
        State rho = start;
        // For n = 0 every pair counts as out of range, since not even qubit 0 is below 0.
        const bool range = a >= n || b >= n;
        const std::string msg = test::stop_message([&] { k.run(rho, a, b); });
        EXPECT_NE(msg.find(k.name), std::string::npos) << msg;
        EXPECT_NE(msg.find(range ? "out of range" : "must differ"), std::string::npos) << msg;
        // Whatever the path, the state must be untouched after the stop.
        EXPECT_TRUE(same_bits(rho, start));
      }
    }
  }
}

}  // namespace
}  // namespace kq::simd
