// The single-precision gate step: the shared gate classification and paths instantiated for single
// precision (the plan executor's Gate steps).
#include "kq/ir/sv/single_precision.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/gate_step.h"

namespace kq::sv {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

// Runs one gate through the single-precision gate step, classified on its double-precision matrix and
// narrowed as the executor does.
struct Gate {
  DagNode node;
  Matrix matrix;
  Gate(OpType op, std::vector<std::uint64_t> qubits) : node(op, qubits), matrix(op.matrix()) {}
  void apply(std::vector<cf>& v, bool parallel) const {
    const std::span<const std::uint64_t> qubits(node.qubits.data(), node.qubits.size());
    sv::apply_gate_with<SinglePrecision>(v.data(), v.size(), qubits, node.op.kind(), matrix, parallel);
  }
};

Matrix mat2(cd a, cd b, cd c, cd d) {
  Matrix m(2, 2);
  m << a, b, c, d;
  return m;
}

std::vector<Gate> random_gates(std::mt19937_64& rng, std::uint64_t n) {
  std::uniform_real_distribution<double> angle(-3.2, 3.2);
  auto p = [&] { return ParamExpr::constant(angle(rng)); };
  auto qs = [&](std::size_t k) { return kq::testing::random_qubits(rng, n, k); };
  std::vector<Gate> g;
  for (OpKind k : {OpKind::H, OpKind::X, OpKind::Y, OpKind::T, OpKind::SX}) g.emplace_back(k, qs(1));
  for (OpKind k : {OpKind::Rx, OpKind::Rz, OpKind::P}) g.emplace_back(OpType(k, {p()}), qs(1));
  g.emplace_back(OpType(OpKind::U, {p(), p(), p()}), qs(1));
  for (OpKind k : {OpKind::CNOT, OpKind::CZ, OpKind::CY, OpKind::SWAP, OpKind::ISWAP, OpKind::ECR}) g.emplace_back(k, qs(2));
  for (OpKind k : {OpKind::Rzz, OpKind::Rxx, OpKind::CP, OpKind::CRx}) g.emplace_back(OpType(k, {p()}), qs(2));
  for (OpKind k : {OpKind::CCX, OpKind::CSWAP}) g.emplace_back(k, qs(3));
  for (std::size_t k = 1; k <= std::min<std::uint64_t>(n, 4); ++k) {
    g.emplace_back(OpType::unitary(kq::testing::random_unitary(rng, Eigen::Index{1} << k)), qs(k));
  }
  return g;
}

// Every gate path against the double-precision gate step on the same state: single precision stays
// within single-precision tolerance. Qubits reach above bit 8, where the diagonal kernels
// switch from tables to runs.
TEST(SinglePrecisionGateStep, EveryPathAgreesWithTheDoubleGateStep) {
  std::mt19937_64 rng(0xf32e0001);
  for (std::uint64_t n : {3U, 7U, 12U}) {
    for (const Gate& gate : random_gates(rng, n)) {
      const std::vector<cf> in = test::random_values<cf>(std::size_t{1} << n, rng);
      std::vector<cf> single = in;
      gate.apply(single, false);
      std::vector<cd> ref(in.begin(), in.end());
      sv::apply_op_statevector(ref.data(), ref.size(), gate.node, gate.matrix, false);
      EXPECT_LT(kq::testing::max_diff(single, ref), 2e-6) << gate.node.op.name() << " on n=" << n;
    }
  }
}

// With the parallel flag every path splits its work over the pool; the result is the
// serial one bit for bit.
TEST(SinglePrecisionGateStep, ParallelSplitGivesTheSerialResult) {
  kq::testing::ScopedWorkers workers(4);
  std::mt19937_64 rng(0xf32e0002);
  const std::uint64_t n = 16;
  const std::vector<cf> in = test::random_values<cf>(std::size_t{1} << n, rng);
  std::vector<Gate> gates = random_gates(rng, n);
  gates.emplace_back(OpKind::CNOT, std::vector<std::uint64_t>{15, 0});  // runs longer than 4096 after cutting
  gates.emplace_back(OpKind::CNOT, std::vector<std::uint64_t>{2, 14});
  gates.emplace_back(OpKind::X, std::vector<std::uint64_t>{15});
  gates.emplace_back(OpKind::X, std::vector<std::uint64_t>{0});
  for (const Gate& gate : gates) {
    std::vector<cf> serial = in, parallel = in;
    gate.apply(serial, false);
    gate.apply(parallel, true);
    EXPECT_TRUE(test::same_bits(serial, parallel)) << gate.node.op.name();
  }
}

// Exchanges that must move exactly the listed amplitudes (state values are their indices).
struct Exchange {
  OpKind kind;
  std::vector<std::uint64_t> qubits;
  std::uint64_t n;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> swapped;
};

TEST(SinglePrecisionGateStep, IndexGatesMoveExactlyTheirAmplitudes) {
  const Exchange cases[] = {
      {OpKind::CNOT, {1, 0}, 2, {{2, 3}}},
      {OpKind::CNOT, {0, 1}, 2, {{1, 3}}},
      {OpKind::CCX, {0, 1, 2}, 3, {{3, 7}}},
      {OpKind::CSWAP, {0, 1, 2}, 3, {{3, 5}}},
      {OpKind::X, {0}, 2, {{0, 1}, {2, 3}}},
      {OpKind::X, {1}, 2, {{0, 2}, {1, 3}}},
  };
  for (const Exchange& c : cases) {
    for (bool parallel : {false, true}) {
      std::vector<cf> v(std::size_t{1} << c.n);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = cf(static_cast<float>(i), 0.5F);
      std::vector<cf> want = v;
      for (auto [a, b] : c.swapped) std::swap(want[a], want[b]);
      Gate(c.kind, c.qubits).apply(v, parallel);
      EXPECT_TRUE(test::same_bits(v, want)) << OpType(c.kind).name() << " parallel " << parallel;
    }
  }
}

// The one-qubit classification happens on the double-precision matrix.
TEST(SinglePrecisionGateStep, OneQubitClassificationFollowsTheDoubleMatrix) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Near-exact X entries still exchange values exactly.
  std::vector<cf> v{cf(1, 2), cf(3, 4), cf(5, 6), cf(7, 8)};
  Gate(OpType::unitary(mat2(0, 1 + 1e-15, 1, 0)), {0}).apply(v, false);
  EXPECT_EQ(v, (std::vector<cf>{cf(3, 4), cf(1, 2), cf(7, 8), cf(5, 6)}));
  // An off-diagonal 1e-13 is not small: the pair kernel runs and m00 * a survives.
  std::vector<cf> w{cf(1, 0), cf(0, 0)};
  Gate(OpType::unitary(mat2(1e-13, 1, 1, 0)), {0}).apply(w, false);
  EXPECT_EQ(w[0], cf(1e-13F, 0));
  // Diagonals whose phase narrows to exactly 1 + 0i skip their runs from bit 9 up: the NaNs
  // with bit 9 set stay as they are.
  for (const Matrix& m : {mat2(2, 0, 0, 1), mat2(1, 1e-15, 1e-15, 1), mat2(2, 0, 0, 1 + 1e-9)}) {
    std::vector<cf> u(1024, cf(nan, -0.0F));
    Gate(OpType::unitary(m), {9}).apply(u, false);
    for (std::size_t i = 512; i < 1024; ++i) ASSERT_TRUE(std::signbit(u[i].imag()) && std::isnan(u[i].real()));
  }
  // A phase of 1 + 1e-9 i stays different from 1 after narrowing and is applied.
  std::vector<cf> x(1024, cf(0.5F, -0.0F));
  Gate(OpType::unitary(mat2(1, 0, 0, cd(1, 1e-9))), {9}).apply(x, false);
  EXPECT_GT(x[512].imag(), 0.0F);
  EXPECT_TRUE(std::signbit(x[0].imag()));
}

TEST(SinglePrecisionGateStep, DenseTwoQubitGateUsesTheFirstQubitAsTheHighBit) {
  // Qubits (3, 1): a matrix with only M(1, 0) = 1 moves amplitude base into base | 2.
  Matrix m = Matrix::Zero(4, 4);
  m(1, 0) = 1;
  m(0, 1) = 1e-3;  // not diagonal
  std::vector<cf> v(16, cf(0, 0));
  v[0] = cf(1, 0);
  Gate(OpType::unitary(m), {3, 1}).apply(v, false);
  EXPECT_EQ(v[2], cf(1, 0));
  EXPECT_EQ(v[0], cf(0, 0));
}

TEST(SinglePrecisionGateStep, SmallMatricesStopBeforeTheStateChanges) {
  std::vector<cf> v(8, cf(1, 0));
  const std::vector<cf> before = v;
  for (std::size_t k : {1U, 2U, 3U}) {
    std::vector<std::uint64_t> qubits(k);
    for (std::size_t i = 0; i < k; ++i) qubits[i] = i;
    EXPECT_THROW(Gate(OpType::unitary(Matrix::Identity(1, 1)), qubits).apply(v, false), InternalFailure) << k;
    EXPECT_TRUE(test::same_bits(v, before));
  }
  // A node on no qubit leaves the state alone.
  Gate(OpKind::Barrier, {}).apply(v, false);
  EXPECT_TRUE(test::same_bits(v, before));
}

}  // namespace
}  // namespace kq::sv
