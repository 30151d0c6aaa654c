/*
 * Checks CommutativeCancellationPass in four ways: on hand-written circuits with known results, on
 * circuits where a measurement or a condition must block cancellation, on random circuits whose
 * unitary must be kept, and on random circuits whose output must match
 * literal_commutative_cancellation. Each worked example lists its input gates and the gates
 * expected afterwards. A case whose expected list equals its input asserts that nothing cancels.
 */
#include "kq/compiler/commutative_cancellation_pass.h"

#include <numbers>

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/compiler/literal_passes.test.h"

namespace kq::compiler {
namespace {

using namespace test;

TEST(CommutativeCancellationPass, WorkedExamples) {
  const G x0{OpKind::X, {0}}, z0{OpKind::Z, {0}}, x1{OpKind::X, {1}}, cx{OpKind::CNOT, {0, 1}};
  const auto rx = [](double a) { return G{rot(OpKind::Rx, a), {0}}; };
  const auto rz = [](double a) { return G{rot(OpKind::Rz, a), {0}}; };
  const auto ry = [](double a) { return G{rot(OpKind::Ry, a), {0}}; };
  const double pi = std::numbers::pi;
  // Some traces. In "Rx first and third", Rx(0.3) scans past Rx(0.5), which is in its commutation
  // class, and reaches Rx(-0.3); the angles sum to 0, so the two are removed. "CZ reversed stays"
  // because cancellation needs the same qubit list in the same order, while the two CZ(0,1) around
  // the reversed one do cancel. Ry and a symbolic Rz stay, since only Rx and Rz with numeric
  // angles are summed.
  expect_rewrites(CommutativeCancellationPass{}, {
      {"X(0) Z(1) X(0)", 2, {x0, {OpKind::Z, {1}}, x0}, {{OpKind::Z, {1}}}},
      {"X Z X stays", 1, {x0, z0, x0}, {x0, z0, x0}},
      {"Z across a CNOT control", 2, {z0, cx, z0}, {cx}},
      {"X across a CNOT target", 2, {x1, cx, x1}, {cx}},
      {"X on the control stays", 2, {x0, cx, x0}, {x0, cx, x0}},
      {"Rz across a CNOT control", 2, {rz(0.4), cx, rz(-0.4)}, {cx}},
      {"Rx first and third", 1, {rx(0.3), rx(0.5), rx(-0.3)}, {rx(0.5)}},
      {"Rx(pi) Rx(pi)", 1, {rx(pi), rx(pi)}, {}},
      {"Rz(0.3) Rz(2pi - 0.3)", 1, {rz(0.3), rz(2 * pi - 0.3)}, {}},
      {"Ry is not covered", 1, {ry(0.4), ry(-0.4)}, {ry(0.4), ry(-0.4)}},
      {"CZ reversed stays", 2, {{OpKind::CZ, {0, 1}}, {OpKind::CZ, {1, 0}}}, {{OpKind::CZ, {0, 1}}, {OpKind::CZ, {1, 0}}}},
      {"CZ pair across a reversed CZ", 2, {{OpKind::CZ, {0, 1}}, {OpKind::CZ, {1, 0}}, {OpKind::CZ, {0, 1}}},
       {{OpKind::CZ, {1, 0}}}},
      {"S and Sdg across T", 1, {{OpKind::S, {0}}, {OpKind::T, {0}}, {OpKind::Sdg, {0}}}, {{OpKind::T, {0}}}},
      {"Barrier stops the scan", 1, {x0, {OpKind::Barrier, {0}}, x0}, {x0, {OpKind::Barrier, {0}}, x0}},
      {"Reset stops the scan", 1, {x0, {OpKind::Reset, {0}}, x0}, {x0, {OpKind::Reset, {0}}, x0}},
      {"a symbolic Rz never cancels", 1, {{rot(OpKind::Rz, ParamExpr::variable("t")), {0}}, rz(0.0)},
       {{rot(OpKind::Rz, ParamExpr::variable("t")), {0}}, rz(0.0)}},
  });
}

TEST(CommutativeCancellationPass, MeasurementsAndConditionsStopTheScan) {
  const std::uint64_t q0[1] = {0};
  QuantumDAG measured(1, 1);
  measured.add_op(OpKind::X, {0});
  measured.add_measure(0, 0);
  measured.add_op(OpKind::X, {0});
  // A conditioned Z between two X on the same qubit, and a conditioned X after a plain one.
  QuantumDAG conditioned(2, 1);
  conditioned.add_measure(1, 0);
  conditioned.add_op(OpKind::X, {0});
  // The conditioned Z ends the first X's scan. The conditioned X can never be a partner, because
  // commutative_cancels rejects any conditioned gate.
  conditioned.add_gate_cond(OpKind::Z, q0, 0, 1);
  conditioned.add_op(OpKind::X, {0});
  conditioned.add_gate_cond(OpKind::X, q0, 0, 1);
  for (QuantumDAG* dag : {&measured, &conditioned}) {
    const std::uint64_t before = dag->gate_count();
    // has_value shows that the pass ran to the end without an interrupt, and an equal gate count
    // shows that nothing was removed.
    ASSERT_TRUE(CommutativeCancellationPass{}.run(*dag).has_value());
    EXPECT_EQ(dag->gate_count(), before);
  }
}

TEST(CommutativeCancellationPass, KeepsTheUnitary) { expect_pass_keeps_unitary(CommutativeCancellationPass{}, 301); }

TEST(CommutativeCancellationPass, MatchesTheLiteralSweeps) {
  // Matching the oracle checks that rescanning only the gates whose stop was marked reaches the
  // same circuit as full repeated sweeps.
  expect_pass_matches_oracle(CommutativeCancellationPass{}, literal_commutative_cancellation, RandomCircuits(302));
}

TEST(CommutativeCancellationPass, MatchesTheLiteralSweepsOnLongCommutingRuns) {
  // Mostly phase gates and CNOT/CZ: long windows in which many scans overlap.
  RandomCircuits gen(303, {OpKind::T, OpKind::Tdg, OpKind::S, OpKind::Sdg, OpKind::Z, OpKind::Rz, OpKind::X, OpKind::SX},
                     {OpKind::CNOT, OpKind::CZ});
  expect_pass_matches_oracle(CommutativeCancellationPass{}, literal_commutative_cancellation, gen, 120);
}

}  // namespace
}  // namespace kq::compiler
