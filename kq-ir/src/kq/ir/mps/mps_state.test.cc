#include "kq/ir/mps/mps_state.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/mps/mps_readout.h"
#include "kq/ir/mps/svd_diagnostics.h"
#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {
namespace {

std::vector<std::uint64_t> u64(std::initializer_list<std::uint64_t> v) { return v; }

TEST(MpsState, LazySwapMovesTheHigherQubitDownAndLeavesItThere) {
  const Matrix cz = OpType(OpKind::CZ).matrix();
  MPSState s(5, 8);
  s.apply_two_qubit(0, 3, cz);
  EXPECT_EQ(s.perm(), u64({0, 2, 3, 1, 4}));
  EXPECT_EQ(s.inv_perm(), u64({0, 3, 1, 2, 4}));
  s.apply_two_qubit(0, 3, cz);  // neighbours now: no SWAP
  EXPECT_EQ(s.perm(), u64({0, 2, 3, 1, 4}));

  MPSState r(5, 8);
  r.apply_two_qubit(3, 0, cz);
  EXPECT_EQ(r.perm(), u64({0, 2, 3, 1, 4}));
  r.apply_two_qubit(2, 2, cz);
  EXPECT_EQ(r.discarded_weight(), 0.0);
}

TEST(MpsState, TelemetryFoldsPositiveWeightsAndCountsEventsAbove1e15) {
  MPSState s(1, 1);
  for (double w : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-15}) s.fold_weight(w);
  EXPECT_EQ(s.discarded_weight(), 1e-15);
  EXPECT_EQ(s.truncation_events(), 0u);
  s.fold_weight(2e-15);
  EXPECT_EQ(s.truncation_events(), 1u);
  EXPECT_EQ(s.max_discarded_weight(), 2e-15);
  EXPECT_EQ(s.fidelity_lower_bound(), 1.0 - 3e-15);
  s.fold_weight(2.0);
  EXPECT_EQ(s.fidelity_lower_bound(), 0.0);
}

TEST(MpsState, BellPairAtCapOneDiscardsHalfAndCanonicalFormKeepsAmplitudes) {
  for (std::uint64_t cap : {1u, 2u}) {
    MPSState s(2, cap);
    s.apply_one_qubit(0, OpType(OpKind::H).matrix());
    s.apply_two_qubit(0, 1, OpType(OpKind::CNOT).matrix());
    EXPECT_NEAR(s.discarded_weight(), cap == 1 ? 0.5 : 0.0, 1e-15);
    EXPECT_EQ(s.truncation_events(), cap == 1 ? 1u : 0u);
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
  for (const auto& [text, svd] : cases) EXPECT_EQ(truncation_mode_from_text(text), svd) << text;
  EXPECT_TRUE(truncation_mode_from_text(std::nullopt));
}

TEST(MpsState, StatevectorStopsPastFiftyNineQubits) {
  MPSState s(60, 1);
  EXPECT_THROW((void)to_statevector(s, false), InternalFailure);
  MPSState big(50, 1);
  const auto r = to_statevector(big, false);
  if (!r) {
    EXPECT_EQ(r.error().kind, ErrorKind::Memory);
  }
}

TEST(SvdDiagnostics, NumberTexts) {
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
