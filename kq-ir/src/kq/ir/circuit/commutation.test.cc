/*
 * Tests operations_commute in two ways. A hand-written table of kinds, qubit lists and expected
 * answers covers each rule and its boundaries. A sweep builds every kind up to CSWAP with fixed
 * parameters and places it on qubits 0 and 1 in each order. It then checks that the matrices of
 * every accepted pair commute to within 1e-12. The table pins down what is refused, and the sweep
 * shows that no swept pair is accepted wrongly.
 */
#include "kq/ir/circuit/commutation.h"

#include "kq/ir/circuit/gate_catalogue.h"

#include <vector>

#include <gtest/gtest.h>

namespace kq {
namespace {

// One table row; OpKind values convert to OpType inside the braces, and qa and qb are ordered
// qubit lists.
struct Case {
  OpType a;
  std::vector<std::uint64_t> qa;
  OpType b;
  std::vector<std::uint64_t> qb;
  bool commute;
};

// A one-parameter gate with the constant angle t.
OpType rot(OpKind k, double t) { return OpType(k, {ParamExpr(t)}); }

TEST(Commutation, RuleTable) {
  // Rows are grouped by the first rule that decides them. False rows sit beside the true rows they
  // nearly match, such as CCX on a permuted list, or CNOT with control and target exchanged.
  const Case cases[] = {
      // No shared qubit, or an empty first list: true whatever the kinds.
      {OpKind::X, {0}, OpKind::MeasureAll, {}, true},
      {OpKind::Measure, {0}, OpKind::X, {1}, true},
      {OpKind::MeasureAll, {}, OpKind::X, {0}, true},
      {OpKind::CCX, {0, 1, 2}, OpKind::H, {3}, true},
      // Measurements, wire ends, barriers and resets stop before the same-kind rule.
      {OpKind::Measure, {0}, OpKind::Measure, {0}, false},
      {OpKind::Barrier, {0}, OpKind::Barrier, {0}, false},
      {OpKind::Reset, {0}, OpKind::Reset, {0}, false},
      {OpKind::Input, {0}, OpKind::Z, {0}, false},
      {OpKind::Z, {0}, OpKind::Output, {0}, false},
      // Same kind on the same ordered list: parameters, names and matrices are not looked at.
      {rot(OpKind::Rx, 0.1), {0}, rot(OpKind::Rx, 0.7), {0}, true},
      {OpType(OpKind::U, {0.1, 0.2, 0.3}), {0}, OpType(OpKind::U, {0.4, 0.5, 0.6}), {0}, true},
      {OpType::custom("a", {}), {0, 1}, OpType::custom("b", {}), {0, 1}, true},
      {OpType::unitary(Matrix::Identity(4, 4)), {0, 1}, OpType::unitary(Matrix::Zero(4, 4)), {0, 1}, true},
      {OpKind::H, {0}, OpKind::H, {0}, true},
      {OpKind::CCX, {0, 1, 2}, OpKind::CCX, {0, 1, 2}, true},
      {OpKind::CCX, {0, 1, 2}, OpKind::CCX, {1, 0, 2}, false},
      // One qubit against one qubit.
      {OpKind::X, {0}, OpKind::Id, {0}, false},
      {OpKind::Id, {0}, OpKind::X, {0}, false},
      {OpKind::Z, {0}, OpKind::Id, {0}, true},
      {OpKind::T, {0}, rot(OpKind::P, 0.3), {0}, true},
      {OpKind::SX, {0}, rot(OpKind::Rx, 0.3), {0}, true},
      {OpKind::Y, {0}, rot(OpKind::Ry, 0.3), {0}, true},
      {OpKind::X, {0}, OpKind::Z, {0}, false},
      {OpKind::H, {0}, OpKind::Z, {0}, false},
      // One qubit against a pair, in either order.
      {OpKind::Z, {0}, OpKind::CNOT, {0, 1}, true},
      {OpKind::X, {1}, OpKind::CNOT, {0, 1}, true},
      {OpKind::Id, {1}, OpKind::CNOT, {0, 1}, true},
      {OpKind::X, {0}, OpKind::CNOT, {0, 1}, false},
      {OpKind::Z, {1}, OpKind::CNOT, {0, 1}, false},
      {OpKind::CNOT, {0, 1}, OpKind::S, {0}, true},
      {OpKind::CNOT, {0, 1}, OpKind::S, {1}, false},
      {rot(OpKind::Rz, 1.0), {1}, OpKind::CZ, {0, 1}, true},
      {rot(OpKind::Rz, 1.0), {0}, rot(OpKind::Rzz, 1.0), {0, 1}, true},
      {OpKind::Id, {0}, OpKind::CZ, {0, 1}, true},
      {OpKind::X, {0}, OpKind::CZ, {0, 1}, false},
      {OpKind::SXdg, {1}, rot(OpKind::Rxx, 1.0), {0, 1}, true},
      {OpKind::Id, {0}, rot(OpKind::Rxx, 1.0), {0, 1}, true},
      {OpKind::Z, {0}, rot(OpKind::Rxx, 1.0), {0, 1}, false},
      {rot(OpKind::Ry, 0.2), {0}, rot(OpKind::Ryy, 1.0), {0, 1}, true},
      {OpKind::Id, {1}, rot(OpKind::Ryy, 1.0), {0, 1}, true},
      {OpKind::Z, {0}, rot(OpKind::CP, 1.0), {0, 1}, false},
      {OpKind::Z, {0}, OpKind::SWAP, {0, 1}, false},
      {OpKind::H, {0}, OpKind::CCX, {0, 1, 2}, false},
      {OpKind::CCX, {0, 1, 2}, OpKind::Z, {0}, false},
      // Pair against pair.
      {OpKind::CNOT, {0, 1}, OpKind::CNOT, {0, 1}, true},
      {OpKind::CNOT, {0, 1}, OpKind::CNOT, {1, 0}, false},
      {OpKind::CNOT, {0, 1}, OpKind::CNOT, {0, 2}, false},
      {OpKind::CZ, {0, 1}, OpKind::CZ, {1, 0}, true},
      {rot(OpKind::Rzz, 1.0), {0, 1}, rot(OpKind::Rzz, 2.0), {1, 0}, false},
      {rot(OpKind::Rzz, 1.0), {0, 1}, OpKind::CZ, {0, 1}, true},
      {rot(OpKind::CP, 1.0), {0, 1}, OpKind::CZ, {0, 1}, true},
      {rot(OpKind::CP, 1.0), {0, 1}, rot(OpKind::Rzz, 1.0), {0, 1}, true},
      {rot(OpKind::CP, 1.0), {0, 1}, OpKind::CZ, {1, 0}, false},
      {OpKind::CZ, {0, 1}, OpKind::CZ, {1, 2}, false},
      {OpKind::CNOT, {0, 1}, OpKind::CZ, {0, 1}, false},
      {OpKind::SWAP, {0, 1}, OpKind::SWAP, {1, 0}, false},
      // Lists of three or more against anything else that shares a qubit.
      {OpKind::CSWAP, {0, 1, 2}, OpKind::CCX, {0, 1, 2}, false},
      {OpType::custom("g", {}), {0, 1, 2}, OpKind::Z, {0}, false},
  };
  for (const Case& c : cases) {
    // The failure text prints both operations with their lists.
    EXPECT_EQ(operations_commute(c.a, c.qa, c.b, c.qb), c.commute)
        << c.a.debug_text() << " " << ::testing::PrintToString(c.qa) << " vs " << c.b.debug_text() << " "
        << ::testing::PrintToString(c.qb);
  }
}

// Every pair the rules accept on a shared qubit really commutes, checked on the matrices.
TEST(Commutation, AcceptedPairsCommuteAsMatrices) {
  std::vector<OpKind> kinds;
  // Takes each enumerator value from 0 up to that of CSWAP.
  for (int k = 0; k <= static_cast<int>(OpKind::CSWAP); ++k) kinds.push_back(static_cast<OpKind>(k));
  // Gives one-parameter kinds 0.9 and three-parameter kinds 0.9, -0.4 and 1.3, so rules that
  // ignore parameters are checked at a generic angle. Kinds with any other count get none.
  const auto make = [](OpKind k) {
    const GateInfo& g = gate_info(k);
    if (g.n_params == 1) return OpType(k, {0.9});
    if (g.n_params == 3) return OpType(k, {0.9, -0.4, 1.3});
    return OpType(k);
  };
  // Embeds a gate on two qubits {0, 1} (qubit 0 the high bit of the 4x4 index).
  const auto embed = [](const OpType& op, const std::vector<std::uint64_t>& qs) {
    // m is 2x2 or 4x4, matching the gate's qubit count.
    const Matrix m = op.matrix();
    if (qs.size() == 2) {
      // On (0, 1) the gate's own ordering already matches the embedding.
      if (qs[0] == 0) return m;
      // sw is the SWAP permutation; conjugating by it moves a pair gate onto (1, 0).
      Matrix sw = Matrix::Zero(4, 4);
      sw(0, 0) = sw(1, 2) = sw(2, 1) = sw(3, 3) = 1;
      return Matrix(sw * m * sw);
    }
    // Qubit 0 is the high bit, so a gate on qubit 0 is the left factor (m ⊗ I), and a gate on
    // qubit 1 becomes I ⊗ m.
    return qs[0] == 0 ? kronecker_product(m, Matrix::Identity(2, 2)) : kronecker_product(Matrix::Identity(2, 2), m);
  };
  // With two qubits, one-qubit placements are {0} and {1}, and pair placements come in both
  // orders.
  const std::vector<std::vector<std::uint64_t>> placements = {{0}, {1}, {0, 1}, {1, 0}};
  int accepted = 0;
  for (const OpKind ka : kinds) {
    for (const OpKind kb : kinds) {
      const OpType a = make(ka), b = make(kb);
      for (const auto& qa : placements) {
        for (const auto& qb : placements) {
          // Skips placements whose size does not match the gate, which covers every placement of a
          // three-qubit kind; those kinds never reach the matrix check.
          if (qa.size() != a.num_qubits() || qb.size() != b.num_qubits()) continue;
          // Only accepted pairs are tested; a refused pair may still commute as matrices.
          if (!operations_commute(a, qa, b, qb)) continue;
          ++accepted;
          const Matrix ma = embed(a, qa), mb = embed(b, qb);
          // The commutator ma·mb − mb·ma must vanish in every entry to within 1e-12.
          EXPECT_LT((ma * mb - mb * ma).cwiseAbs().maxCoeff(), 1e-12)
              << a.debug_text() << ::testing::PrintToString(qa) << " " << b.debug_text()
              << ::testing::PrintToString(qb);
        }
      }
    }
  }
  // Keeps the sweep from passing vacuously, for instance if make or the size filter skipped nearly
  // everything.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kq
