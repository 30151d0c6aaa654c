// The circuit unitary: random circuits of every kind against the product of full-register
// gate matrices embedded independently and multiplied densely, columns against the planned
// statevector run, small circuits with known entries, serial against parallel, refusals.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "kq/ir/base/dense_embed.test.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/circuit_unitary.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::ScopedWorkers;
using test::embed;

// Unwraps the call through testing::expect_value, so each test below works on a plain
// CircuitUnitary.
CircuitUnitary unitary(const QuantumDAG& dag) { return testing::expect_value(unitary_matrix(dag)); }

// Product of the embedded matrices, the newest on the left; measurements, resets and
// barriers are the identity.
Matrix dense_product(const QuantumDAG& dag) {
  const std::uint64_t n = dag.n_qubits();
  // Starts from the identity of side 2^n (8 x 8 for three qubits), which is the unitary of a
  // circuit with no gates.
  Matrix u = Matrix::Identity(Eigen::Index{1} << n, Eigen::Index{1} << n);
  for (const DagNode* node : dag.topological_ops()) {
    switch (node->op.kind()) {
      case OpKind::Measure:
      case OpKind::MeasureAll:
      case OpKind::Reset:
      case OpKind::Barrier:
        continue;
      default:
        // Multiplying on the left keeps the newest gate leftmost: after A then B the product is B
        // * A, the order unitary_matrix gives as G_last ... G_first. embed builds each
        // full-register matrix without the statevector kernels.
        u = embed(node->op.matrix(), node->qubits, n) * u;
    }
  }
  return u;
}

// Reads the unitary through its operator(), so the column-major layout r + c * dim is checked
// against the reference's own (r, c) indexing; returns the largest entrywise distance.
double max_diff(const CircuitUnitary& u, const Matrix& m) {
  double d = 0;
  for (std::uint64_t c = 0; c < u.dim; ++c) {
    for (std::uint64_t r = 0; r < u.dim; ++r) {
      d = std::max(d, std::abs(u(r, c) - m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c))));
    }
  }
  return d;
}

TEST(CircuitUnitary, RandomCircuitsMatchDenseProductOfGateMatrices) {
  // The random circuits hold CCX, CSWAP and Unitary operations on up to five qubits.
  for (const auto& [seed, n] : {std::pair<std::uint64_t, std::uint64_t>{81, 3}, {82, 4}, {83, 5}, {84, 6}}) {
    // 30 operations per circuit; the six-qubit case reaches the qubit count at which columns go to
    // the pool.
    const QuantumDAG dag = testing::random_circuit(seed, n, 30);
    const CircuitUnitary u = unitary(dag);
    ASSERT_EQ(u.dim, std::uint64_t{1} << n);
    // dim * dim entries: 64 for n = 3, 4096 for n = 6.
    ASSERT_EQ(u.entries.size(), u.dim * u.dim);
    const Matrix reference = dense_product(dag);
    EXPECT_LT(max_diff(u, reference), 1e-12) << "seed " << seed;
    const Eigen::Map<const Matrix> m(u.entries.data(), static_cast<Eigen::Index>(u.dim),
                                     static_cast<Eigen::Index>(u.dim));
    // A transpose is unitary exactly when the matrix is, so this check holds whatever storage
    // order Matrix gives the map.
    EXPECT_TRUE((m.adjoint() * m).isIdentity(1e-12)) << "seed " << seed;
  }
}

// Column 0 is U|0...0>, and the statevector run starts from |0...0>, so the two must agree.
TEST(CircuitUnitary, FirstColumnIsThePlannedStatevectorRun) {
  for (const auto& [seed, n] : {std::pair<std::uint64_t, std::uint64_t>{91, 5}, {92, 7}}) {
    const QuantumDAG dag = testing::random_circuit(seed, n, 40);
    const CircuitUnitary u = unitary(dag);
    auto state = simulate_statevector(dag);
    ASSERT_TRUE(state.has_value());
    // Column storage puts column 0 in the first dim entries.
    const std::vector<cd> column(u.entries.begin(), u.entries.begin() + static_cast<std::ptrdiff_t>(u.dim));
    EXPECT_LT(testing::max_diff(column, *state), 1e-12) << "seed " << seed;
  }
}

// Each column is computed from start to finish by one task, so the worker count cannot change the
// order of arithmetic; memcmp demands identical bytes, not closeness.
TEST(CircuitUnitary, SerialAndParallelAgreeBitForBit) {
  const QuantumDAG dag = testing::random_circuit(95, 7, 30);
  CircuitUnitary serial, parallel;
  {
    ScopedWorkers w(1);
    serial = unitary(dag);
  }
  {
    ScopedWorkers w(4);
    // Seven qubits is above the six-qubit threshold, so this call spreads the columns over four
    // workers.
    parallel = unitary(dag);
  }
  ASSERT_EQ(serial.entries.size(), parallel.entries.size());
  EXPECT_EQ(std::memcmp(serial.entries.data(), parallel.entries.data(), serial.entries.size() * sizeof(cd)), 0);
}

TEST(CircuitUnitary, SmallCircuitsWithKnownEntries) {
  // h = 1/sqrt(2), the magnitude of every Hadamard entry.
  const double h = std::sqrt(0.5);
  struct Case {
    const char* name;
    std::uint64_t n;
    std::vector<std::pair<OpType, std::vector<std::uint64_t>>> ops;
    std::vector<std::tuple<std::uint64_t, std::uint64_t, cd>> nonzero;  // every other entry is 0
  };
  // Bit q of both indices is qubit q. H on qubit 0 mixes columns 0 with 1 and 2 with 3; H on qubit
  // 1 mixes 0 with 2 and 1 with 3. The CNOT sends column 1 (qubit 0 set) to row 3 (both bits set).
  // The Toffoli swaps 3 and 7, and the controlled SWAP with control 2 swaps 5 and 6. With no
  // qubits the unitary is the 1 x 1 identity.
  const Case cases[] = {
      {"no qubits", 0, {}, {{0, 0, 1}}},
      {"empty circuit", 2, {}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
      {"H on qubit 0",
       2,
       {{OpKind::H, {0}}},
       {{0, 0, h}, {0, 1, h}, {1, 0, h}, {1, 1, -h}, {2, 2, h}, {2, 3, h}, {3, 2, h}, {3, 3, -h}}},
      {"H on qubit 1",
       2,
       {{OpKind::H, {1}}},
       {{0, 0, h}, {0, 2, h}, {2, 0, h}, {2, 2, -h}, {1, 1, h}, {1, 3, h}, {3, 1, h}, {3, 3, -h}}},
      {"CNOT control 0 target 1", 2, {{OpKind::CNOT, {0, 1}}}, {{0, 0, 1}, {2, 2, 1}, {3, 1, 1}, {1, 3, 1}}},
      {"H then CNOT",
       2,
       {{OpKind::H, {0}}, {OpKind::CNOT, {0, 1}}},
       {{0, 0, h}, {3, 0, h}, {0, 1, h}, {3, 1, -h}, {2, 2, h}, {1, 2, h}, {2, 3, h}, {1, 3, -h}}},
      {"measurement and reset change nothing",
       1,
       {{OpKind::Reset, {0}}, {OpKind::X, {0}}, {OpKind::Measure, {0}}, {OpKind::MeasureAll, {0}}},
       {{1, 0, 1}, {0, 1, 1}}},
      {"Toffoli controls 0, 1 target 2",
       3,
       {{OpKind::CCX, {0, 1, 2}}},
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {7, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {3, 7, 1}}},
      {"controlled SWAP control 2",
       3,
       {{OpKind::CSWAP, {2, 0, 1}}},
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {6, 5, 1}, {5, 6, 1}, {7, 7, 1}}},
  };
  for (const Case& c : cases) {
    // As many classical bits as qubits, so the Measure and MeasureAll in the cases have bits to
    // address.
    QuantumDAG dag(c.n, c.n);
    for (const auto& [op, qubits] : c.ops) dag.add_op(op, qubits);
    const CircuitUnitary u = unitary(dag);
    Matrix expected = Matrix::Zero(Eigen::Index{1} << c.n, Eigen::Index{1} << c.n);
    for (const auto& [r, col, v] : c.nonzero) expected(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(col)) = v;
    // The expected entries are exact up to the rounding of h, hence the tight bound.
    EXPECT_LT(max_diff(u, expected), 1e-15) << c.name;
  }
}

TEST(CircuitUnitary, Refusals) {
  struct Case {
    const char* name;
    std::uint64_t n;
    void (*build)(QuantumDAG&);
  };
  const Case refused[] = {
      {"conditioned gate", 1, [](QuantumDAG& d) { d.add_gate_cond(OpKind::X, std::vector<std::uint64_t>{0}, 0, 1); }},
      {"reset after a gate", 1,
       [](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::Reset, {0});
       }},
      {"gate after a measurement", 2,
       [](QuantumDAG& d) {
         d.add_measure(1, 0);
         d.add_op(OpKind::CNOT, {0, 1});
       }},
      {"Custom operation", 2, [](QuantumDAG& d) { d.add_op(OpType::custom("mystery", {}), {0, 1}); }},
  };
  for (const Case& c : refused) {
    // One classical bit, so the conditioned gate's bit 0 exists and the refusal comes from the
    // condition itself.
    QuantumDAG dag(c.n, 1);
    c.build(dag);
    auto r = unitary_matrix(dag);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, ErrorKind::Value) << c.name;
  }

  QuantumDAG unbound(1, 0);
  // The parameter is never bound, so building the Ry matrix stops the call with the circuit
  // model's message.
  unbound.add_op(OpType(OpKind::Ry, {ParamExpr::variable("theta")}), {0});
  EXPECT_EQ(test::stop_message([&] { (void)unitary_matrix(unbound); }),
            "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");

  // 16 * 4^29 bytes: refused before anything is allocated.
  auto huge = unitary_matrix(QuantumDAG(29, 0));
  // 29 qubits passes the capacity test, so this refusal comes from the memory check.
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, ErrorKind::Memory);

  // 30 exceeds kMaxUnitaryQubits and stops the call before the memory check runs.
  EXPECT_EQ(test::stop_message([] { (void)unitary_matrix(QuantumDAG(30, 0)); }), "capacity overflow");
}

}  // namespace
}  // namespace kq::sv
