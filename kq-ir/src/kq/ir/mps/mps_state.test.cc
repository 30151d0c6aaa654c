/*
 * Tests MPSState routing, telemetry and canonical form, together with to_statevector,
 * canonicalize, the SVD and QR truncation helpers, truncation-mode text parsing and number
 * formatting. Gates come from OpType matrices. canonical_defect measures how far each site strays
 * from the isometry its side of the centre requires.
 */
#include "kq/ir/mps/mps_state.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/mps/mps_readout.h"
#include "kq/ir/mps/svd_diagnostics.h"
#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {
namespace {

// Turns a braced list into a vector so it compares with perm() and inv_perm().
std::vector<std::uint64_t> u64(std::initializer_list<std::uint64_t> v) { return v; }

TEST(MpsState, LazySwapMovesTheHigherQubitDownAndLeavesItThere) {
  const Matrix cz = OpType(OpKind::CZ).matrix();
  MPSState s(5, 8);
  // Qubit 3 moves from site 3 down to site 1; qubits 2 and 1 each rise one site.
  s.apply_two_qubit(0, 3, cz);
  EXPECT_EQ(s.perm(), u64({0, 2, 3, 1, 4}));
  EXPECT_EQ(s.inv_perm(), u64({0, 3, 1, 2, 4}));
  s.apply_two_qubit(0, 3, cz);  // neighbours now: no SWAP
  EXPECT_EQ(s.perm(), u64({0, 2, 3, 1, 4}));

  MPSState r(5, 8);
  // Reversed operands route the same way, since the qubit on the higher site moves.
  r.apply_two_qubit(3, 0, cz);
  EXPECT_EQ(r.perm(), u64({0, 2, 3, 1, 4}));
  // The same qubit twice applies nothing, so no weight is folded.
  r.apply_two_qubit(2, 2, cz);
  EXPECT_EQ(r.discarded_weight(), 0.0);
}

TEST(MpsState, TelemetryFoldsPositiveWeightsAndCountsEventsAbove1e15) {
  MPSState s(1, 1);
  // 0, -1 and NaN are ignored. 1e-15 adds weight but is not an event, because the test is strict.
  for (double w : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-15}) s.fold_weight(w);
  EXPECT_EQ(s.discarded_weight(), 1e-15);
  EXPECT_EQ(s.truncation_events(), 0u);
  s.fold_weight(2e-15);
  EXPECT_EQ(s.truncation_events(), 1u);
  EXPECT_EQ(s.max_discarded_weight(), 2e-15);
  const double angle = std::asin(std::sqrt(1e-15)) + std::asin(std::sqrt(2e-15));
  EXPECT_DOUBLE_EQ(s.fidelity_lower_bound(), std::cos(angle) * std::cos(angle));
  // w = 2 is clamped to 1, which adds pi/2 and zeroes the bound.
  s.fold_weight(2.0);
  EXPECT_EQ(s.fidelity_lower_bound(), 0.0);
}

TEST(MpsState, FidelityBoundAddsTurningAngles) {
  // Two losses of 0.4 and 0.05 turn the state by at most asin(sqrt(0.4)) + asin(sqrt(0.05)):
  // the bound is below both 1 - 0.45 and (1 - 0.4)(1 - 0.05).
  MPSState s(1, 1);
  s.fold_weight(0.4);
  // A single loss w gives cos^2(asin(sqrt w)) = 1 - w, here 0.6.
  EXPECT_NEAR(s.fidelity_lower_bound(), 0.6, 1e-15);
  s.fold_weight(0.05);
  const double c = std::cos(std::asin(std::sqrt(0.4)) + std::asin(std::sqrt(0.05)));
  EXPECT_DOUBLE_EQ(s.fidelity_lower_bound(), c * c);
  // The combined bound is about 0.376: angles 0.685 + 0.226.
  EXPECT_LT(s.fidelity_lower_bound(), 0.55);
}

// Largest deviation from the mixed canonical form around the state's centre.
double canonical_defect(const MPSState& s) {
  double worst = 0.0;
  for (std::uint64_t site = 0; site < s.n_qubits(); ++site) {
    const Matrix& t = s.tensors()[site];
    const Eigen::Index dl = t.rows() / 2;
    // Left of the centre, t^H t must be the identity. Right of it, A0 A0^H + A1 A1^H must be. The
    // centre itself is not checked.
    if (site < s.centre()) {
      worst = std::max(worst, (t.adjoint() * t - Matrix::Identity(t.cols(), t.cols())).norm());
    } else if (site > s.centre()) {
      const Matrix g = t.topRows(dl) * t.topRows(dl).adjoint() + t.bottomRows(dl) * t.bottomRows(dl).adjoint();
      worst = std::max(worst, (g - Matrix::Identity(dl, dl)).norm());
    }
  }
  return worst;
}

TEST(MpsState, UpdatesKeepTheMixedCanonicalFormAroundTheCentre) {
  // Distant pairs under a truncating cap: after every gate the sites left of the centre are
  // left isometries and those right of it right isometries; the SWAP chain leaves the
  // centre with the qubit that moved.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  std::uniform_int_distribution<std::uint64_t> qubit(0, 7);
  // A cap of 3 on 8 qubits with 80 random rounds forces truncation, which the final event check
  // confirms.
  MPSState s(8, 3);
  for (int g = 0; g < 80; ++g) {
    const std::uint64_t a = qubit(rng);
    std::uint64_t b = qubit(rng);
    while (b == a) b = qubit(rng);
    s.apply_one_qubit(a, OpType(OpKind::U, {angle(rng), angle(rng), angle(rng)}).matrix());
    s.apply_two_qubit(a, b, OpType(OpKind::Rxx, {angle(rng)}).matrix());
    ASSERT_LT(canonical_defect(s), 1e-12) << "gate " << g;
    // apply_two_site's default weight leaves the centre on the higher of the two sites.
    ASSERT_EQ(s.centre(), std::max(s.perm()[a], s.perm()[b]));
  }
  EXPECT_GT(s.truncation_events(), 0u);

  // A matrix that is not unitary (add_unitary stores what it is given) is absorbed by the
  // centre: the form holds.
  Matrix damp = Matrix::Identity(2, 2);
  damp(1, 1) = 0.5;
  // The qubit chosen sits on site 7 or 0, whichever is not the centre, so the non-unitary gate
  // must move the centre first.
  s.apply_one_qubit(s.inv_perm()[s.centre() == 0 ? 7 : 0], damp);
  EXPECT_LT(canonical_defect(s), 1e-12);

  MPSState chain(6, 8);
  // Qubit 5 travels from site 5 to site 1 and the centre follows it. The CNOT then leaves the
  // centre on site 1.
  chain.apply_two_qubit(0, 5, OpType(OpKind::CNOT).matrix());  // SWAPs (4,5) .. (1,2), weight moving down
  EXPECT_EQ(chain.centre(), 1u);
  canonicalize(chain);
  EXPECT_EQ(chain.centre(), 0u);
  EXPECT_LT(canonical_defect(chain), 1e-12);
}

TEST(MpsState, BellPairAtCapOneDiscardsHalfAndCanonicalFormKeepsAmplitudes) {
  // The Bell pair has two Schmidt weights of 1/2. Cap 1 keeps one, discarding 0.5 as one event;
  // cap 2 is exact.
  for (std::uint64_t cap : {1u, 2u}) {
    MPSState s(2, cap);
    s.apply_one_qubit(0, OpType(OpKind::H).matrix());
    s.apply_two_qubit(0, 1, OpType(OpKind::CNOT).matrix());
    EXPECT_NEAR(s.discarded_weight(), cap == 1 ? 0.5 : 0.0, 1e-15);
    EXPECT_EQ(s.truncation_events(), cap == 1 ? 1u : 0u);
    // Canonicalising only moves the norm, so the amplitudes must not change.
    const auto before = *to_statevector(s, true);
    canonicalize(s);
    const auto after = *to_statevector(s, true);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(before[i] - after[i]), 0.0, 1e-14);
    const Matrix& t = s.tensors()[1];
    const Eigen::Index dl = t.rows() / 2;
    const Matrix gram = t.topRows(dl) * t.topRows(dl).adjoint() + t.bottomRows(dl) * t.bottomRows(dl).adjoint();
    EXPECT_NEAR((gram - Matrix::Identity(dl, dl)).norm(), 0.0, 1e-14);
  }
}

TEST(MpsState, AllZeroThetaKeepsOneZeroColumnAndDiscardsEverything) {
  const Matrix zero = Matrix::Zero(4, 4);
  // For an all-zero matrix, truncated_svd keeps one column and reports everything discarded, while
  // legacy_qr reports nothing discarded.
  const Factors f = truncated_svd(zero, 1, 1, 4);
  EXPECT_EQ(f.left.cols(), 1);
  EXPECT_EQ(f.discarded, 1.0);
  const Factors q = legacy_qr(zero, 1, 1, 4);
  EXPECT_EQ(q.left.cols(), 1);
  EXPECT_EQ(q.discarded, 0.0);
}

TEST(MpsState, TruncationModeText) {
  const std::pair<const char*, bool> cases[] = {{" QR\t", false}, {"Legacy", false}, {"qr2", true},
                                                {"1", true},      {"", true}};
  // Per the cases, " QR\t" and "Legacy" select the QR path (false); "qr2", "1", the empty text and
  // nullopt select SVD.
  for (const auto& [text, svd] : cases) EXPECT_EQ(truncation_mode_from_text(text), svd) << text;
  EXPECT_TRUE(truncation_mode_from_text(std::nullopt));
}

TEST(MpsState, StatevectorStopsPastFiftyNineQubits) {
  MPSState s(60, 1);
  // 60 qubits pass the guard and stop at KQ_CHECK, which throws InternalFailure.
  EXPECT_THROW((void)to_statevector(s, false), InternalFailure);
  MPSState big(50, 1);
  const auto r = to_statevector(big, false);
  // 2^50 amplitudes may or may not fit this machine, so only a refusal's kind is checked.
  if (!r) {
    EXPECT_EQ(r.error().kind, ErrorKind::Memory);
  }
}

TEST(SvdDiagnostics, NumberTexts) {
  // exp_text writes the given number of digits after the point and an exponent with no plus sign
  // or padding.
  EXPECT_EQ(exp_text(1.234e-5, 3), "1.234e-5");
  EXPECT_EQ(exp_text(2.5, 6), "2.500000e0");
  EXPECT_EQ(exp_text(0.0, 3), "0.000e0");
  EXPECT_EQ(exp_text(-1.5e12, 3), "-1.500e12");
  const std::pair<double, const char*> shortest[] = {{0.0, "0.0"}, {1.0, "1.0"},       {0.5, "0.5"},
                                                     {1e-7, "1e-7"}, {2.5e20, "2.5e20"}, {1e16, "1e16"},
                                                     {0.0001, "0.0001"}, {123.25, "123.25"}};
  for (const auto& [x, text] : shortest) EXPECT_EQ(shortest_text(x), text);
}

}  // namespace
}  // namespace kq::mps
