// The density-matrix runs: superoperator building blocks, the treatment of measurements
// and resets, refusals, the pending pair and the public layout. The dense cross-checks
// against independent references are in tests/density_matrix_test.py.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/dm/dm_kernels.h"
#include "kq/ir/dm/noisy_run.h"
#include "kq/ir/dm/public_layout.h"
#include "kq/ir/dm/superop.h"

namespace kq::dm {
namespace {

DensityData run(const QuantumDAG& c) {
  auto r = simulate_density_matrix(c);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : DensityData{};
}

DensityData run_noisy(const QuantumDAG& c, const NoiseModel& noise) {
  auto r = simulate_dm_noisy_core(c, noise);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : DensityData{};
}

void expect_near(const DensityData& a, const DensityData& b, double tol = 1e-13) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(std::abs(a[i] - b[i]), 0.0, tol) << "entry " << i;
}

Mat2 random_mat2(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  Mat2 m;
  for (auto& x : m) x = {u(gen), u(gen)};
  return m;
}

// The reference lifts of a 2x2 matrix to a pair, Kraus operator by Kraus operator: A (x) I
// puts `a` on the first-named (high) qubit, I (x) B puts `b` on the second-named (low) one.
Mat4 embed_1q_on_high_bit(const Mat2& a) {
  Mat4 out{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j)
      for (std::size_t b = 0; b < 2; ++b) out[4 * (2 * i + b) + (2 * j + b)] = a[2 * i + j];
  return out;
}

Mat4 embed_1q_on_low_bit(const Mat2& b) {
  Mat4 out{};
  for (std::size_t a = 0; a < 2; ++a)
    for (std::size_t i = 0; i < 2; ++i)
      for (std::size_t j = 0; j < 2; ++j) out[4 * (2 * a + i) + (2 * a + j)] = b[2 * i + j];
  return out;
}

// Amplitude damping with gamma = 0.3: {[[1, 0], [0, sqrt(0.7)]], [[0, sqrt(0.3)], [0, 0]]}.
KrausChannel1q damping() { return {Mat2{1, 0, 0, std::sqrt(0.7)}, Mat2{0, std::sqrt(0.3), 0, 0}}; }

TEST(Superop, KrausBuildingBlocks) {
  const Mat2 id{1, 0, 0, 1}, x{0, 1, 1, 0};
  const Superop1q s_id = superop_from_kraus_1q(std::span<const Mat2>(&id, 1));
  const Superop1q s_x = superop_from_kraus_1q(std::span<const Mat2>(&x, 1));
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(s_id[i], cplx(i % 5 == 0 ? 1.0 : 0.0, 0.0)) << i;
    EXPECT_EQ(s_x[i], cplx(i == 3 || i == 6 || i == 9 || i == 12 ? 1.0 : 0.0, 0.0)) << i;
  }
  EXPECT_EQ(superop_from_kraus_1q({}), Superop1q{});
}

// A one-qubit superoperator lifted to a pair equals the superoperator of the lifted Kraus
// operators, on either qubit; composing superoperators equals multiplying Kraus operators.
TEST(Superop, EmbeddingAndComposition) {
  std::mt19937_64 gen(17);
  for (int trial = 0; trial < 4; ++trial) {
    const KrausChannel1q k = {random_mat2(gen), random_mat2(gen)};
    const Superop1q s = superop_from_kraus_1q(k);
    for (bool high : {true, false}) {
      KrausChannel2q lifted;
      for (const Mat2& m : k) lifted.push_back(high ? embed_1q_on_high_bit(m) : embed_1q_on_low_bit(m));
      const Superop2q want = superop_from_kraus_2q(lifted), got = embed_superop_1q(s, high);
      for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(std::abs(got[i] - want[i]), 0.0, 1e-14) << i;
    }
    const Mat2 u = random_mat2(gen);
    KrausChannel1q after_u;
    for (const Mat2& m : k) after_u.push_back(mul(m, u));
    const Superop1q fused = superop_from_kraus_1q(after_u);
    const Superop1q composed = compose(s, superop_of_1q(u));
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(std::abs(fused[i] - composed[i]), 0.0, 1e-14) << i;
  }
}

// H, Measure, Reset gives |0><0|; H, Measure, H gives I/2 (the measurement is seen by the
// later gate); a terminal measurement changes nothing; MeasureAll measures every qubit.
TEST(DensityRun, MeasurementsAndResets) {
  struct Case {
    const char* name;
    std::vector<std::pair<OpKind, std::uint64_t>> ops;  // Measure uses cbit 0
    DensityData want;
  };
  const double h = 0.5;
  const std::vector<Case> cases = {
      {"H M Reset", {{OpKind::H, 0}, {OpKind::Measure, 0}, {OpKind::Reset, 0}}, {1, 0, 0, 0}},
      {"H M H", {{OpKind::H, 0}, {OpKind::Measure, 0}, {OpKind::H, 0}}, {h, 0, 0, h}},
      {"H M", {{OpKind::H, 0}, {OpKind::Measure, 0}}, {h, h, h, h}},
      {"H Reset", {{OpKind::H, 0}, {OpKind::Reset, 0}}, {1, 0, 0, 0}},
      {"X Reset H", {{OpKind::X, 0}, {OpKind::Reset, 0}, {OpKind::H, 0}}, {h, h, h, h}},
      {"H MeasureAll H", {{OpKind::H, 0}, {OpKind::MeasureAll, 0}, {OpKind::H, 0}}, {h, 0, 0, h}},
      {"H MeasureAll", {{OpKind::H, 0}, {OpKind::MeasureAll, 0}}, {h, h, h, h}},
      {"H Barrier", {{OpKind::H, 0}, {OpKind::Barrier, 0}}, {h, h, h, h}},
  };
  for (const Case& c : cases) {
    QuantumDAG dag(1, 1);
    for (const auto& [kind, q] : c.ops) {
      if (kind == OpKind::Measure) {
        dag.add_measure(q, 0);
      } else if (kind == OpKind::MeasureAll) {
        dag.add_op(OpKind::MeasureAll, {});
      } else {
        dag.add_op(kind, {q});
      }
    }
    SCOPED_TRACE(c.name);
    expect_near(run(dag), c.want);
    expect_near(run_noisy(dag, {}), c.want);
  }
}

TEST(DensityRun, Refusals) {
  QuantumDAG ccx(3, 0);
  ccx.add_op(OpKind::CCX, {0, 1, 2});
  QuantumDAG custom(1, 0);
  custom.add_op(OpType::custom("mygate", {}), {0});
  QuantumDAG cond(1, 1);
  const std::uint64_t q0[] = {0};
  cond.add_gate_cond(OpKind::X, q0, 0, 1);
  for (const auto* dag : {&ccx, &custom, &cond}) {
    auto r = simulate_density_matrix(*dag);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    auto noisy = simulate_dm_noisy_core(*dag, {});
    ASSERT_FALSE(noisy.has_value());
    EXPECT_EQ(noisy.error().message, r.error().message);
  }
  EXPECT_EQ(simulate_density_matrix(ccx).error().message,
            "CCX on qubits [0, 1, 2] acts on 3 qubits; the density-matrix run applies operations on one or two qubits");
  EXPECT_NE(simulate_density_matrix(cond).error().message.find("simulate_dynamic"), std::string::npos);
  EXPECT_EQ(test::stop_message([] { (void)simulate_density_matrix(QuantumDAG(30, 0)); }), "capacity overflow");
  EXPECT_EQ(test::stop_message([] { (void)simulate_dm_noisy_core(QuantumDAG(30, 0), {}); }), "capacity overflow");
}

// A brickwork circuit under several channels per qubit and a two-qubit channel: the noisy
// run gives the same bits serially and on the pool (the kernels split from 16384 entries,
// n = 7), and H on two noisy qubits (one pair pass) equals the two channels applied apart.
QuantumDAG brickwork(std::uint64_t n, int layers) {
  QuantumDAG dag(n, 0);
  for (int l = 0; l < layers; ++l) {
    for (std::uint64_t q = 0; q < n; ++q) dag.add_op(OpType(OpKind::Ry, {ParamExpr::constant(0.3 + 0.1 * q + l)}), {q});
    for (std::uint64_t q = l % 2; q + 1 < n; q += 2) dag.add_op(OpKind::CNOT, {q, q + 1});
  }
  return dag;
}

NoiseModel mixed_noise(std::uint64_t n) {
  NoiseModel noise;
  for (std::uint64_t q = 0; q < n; ++q) {
    noise.one_qubit.push_back({q, damping()});
    noise.one_qubit.push_back({q, {Mat2{std::sqrt(0.9), 0, 0, std::sqrt(0.9)}, Mat2{0, std::sqrt(0.1), std::sqrt(0.1), 0}}});
  }
  KrausChannel2q zz = {Mat4{}, Mat4{}};
  for (std::size_t i = 0; i < 4; ++i) {
    zz[0][5 * i] = std::sqrt(0.95);
    zz[1][5 * i] = (i == 1 || i == 2 ? -1.0 : 1.0) * std::sqrt(0.05);
  }
  noise.two_qubit.push_back({std::nullopt, zz});
  return noise;
}

TEST(NoisyRun, SerialAndParallelBitsAgree) {
  const QuantumDAG dag = brickwork(7, 3);
  const NoiseModel noise = mixed_noise(7);
  DensityData serial, parallel;
  {
    test::ScopedWorkers one(1);
    serial = run_noisy(dag, noise);
  }
  {
    test::ScopedWorkers four(4);
    parallel = run_noisy(dag, noise);
  }
  EXPECT_TRUE(test::same_bits(serial, parallel));
  double trace = 0;
  for (std::uint64_t i = 0; i < 128; ++i) trace += serial[i | (i << 7)].real();
  EXPECT_NEAR(trace, 1.0, 1e-12);
}

// H on two noisy qubits shares one pair pass; it gives the bits of the two fused channels
// applied one after the other.
TEST(NoisyRun, PairPassEqualsSeparatePasses) {
  QuantumDAG dag(2, 0);
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::H, {1});
  NoiseModel noise;
  noise.one_qubit = {{0, damping()}, {1, damping()}};
  const double r = 1 / std::sqrt(2.0);
  const Superop1q s = compose(superop_from_kraus_1q(damping()), superop_of_1q(Mat2{r, r, r, -r}));
  DensityData want(16);
  want[0] = 1;
  simd::dm_apply_1q_superop(want.data(), want.size(), 0, s);
  simd::dm_apply_1q_superop(want.data(), want.size(), 1, s);
  EXPECT_TRUE(test::same_bits(run_noisy(dag, noise), want));
}

TEST(PublicLayout, PairsAndFixedPoints) {
  using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(collect_bit_reversal_pairs(2, 0, 4), (Pairs{{1, 2}}));
  EXPECT_EQ(collect_bit_reversal_fixed_points(2, 0, 4), (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(collect_bit_reversal_pairs(1, 0, 2), Pairs{});
}

// Both public-layout paths against the definition P[R * D + C] = rho(rev R, rev C), over
// sizes on both sides of the 32-row strip and with the pool.
TEST(PublicLayout, CopyAndInPlaceMatchTheDefinition) {
  test::ScopedWorkers four(4);
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (unsigned n : {0u, 1u, 2u, 4u, 5u, 6u}) {
    const std::uint64_t d = std::uint64_t{1} << n;
    DensityData engine(d * d);
    for (auto& x : engine) x = {u(gen), u(gen)};
    DensityData want(d * d), copy(d * d, cplx(-7, -7)), in_place = engine;
    for (std::uint64_t r = 0; r < d; ++r)
      for (std::uint64_t c = 0; c < d; ++c) want[r * d + c] = engine[reverse_low_bits(r, n) + reverse_low_bits(c, n) * d];
    dm_public_copy(engine.data(), copy.data(), n);
    dm_permute_public_in_place(in_place.data(), n);
    EXPECT_EQ(copy, want) << "n = " << n;
    EXPECT_EQ(in_place, want) << "n = " << n;
  }
}

// A plain row-major matrix (no bit reversal) lands with rho(ket r, bra c) at r + c * D.
TEST(PublicLayout, EngineFromRowMajor) {
  const DensityData rows = {cplx(1, 0), cplx(2, 0), cplx(3, 0), cplx(4, 0)};
  EXPECT_EQ(engine_from_row_major(rows, 1), (DensityData{cplx(1, 0), cplx(3, 0), cplx(2, 0), cplx(4, 0)}));
  EXPECT_EQ(engine_from_row_major(DensityData{cplx(5, 1)}, 0), DensityData{cplx(5, 1)});
}

}  // namespace
}  // namespace kq::dm
