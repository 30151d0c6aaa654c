/*
 * Tests RotationMergingPass with worked before-and-after circuits, with the node indices that
 * merges leave, with conditioned rotations that stay, with unitary equality, and by comparison
 * with literal_rotation_merging, which restarts its walk after every change, on random circuits
 * and on rotation-heavy ones.
 */
#include "kq/compiler/rotation_merging_pass.h"

#include <numbers>

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/compiler/literal_passes.test.h"

namespace kq::compiler {
namespace {

using namespace test;

TEST(RotationMergingPass, WorkedExamples) {
  const auto rx = [](double a) { return G{rot(OpKind::Rx, a), {0}}; };
  const auto ry = [](double a) { return G{rot(OpKind::Ry, a), {0}}; };
  const auto rz = [](double a) { return G{rot(OpKind::Rz, a), {0}}; };
  const double pi = std::numbers::pi;
  const G theta{rot(OpKind::Rx, ParamExpr::variable("t")), {0}};
  const G cx{OpKind::CNOT, {0, 1}};
  // Traces: 3.0 + 3.0 = 6.0 is above π, giving 6 - 2π ≈ -0.2832; π/2 + π/2 = π stays, since only
  // values above π wrap; 0.5 + 0.0 gives 0.5 back and is skipped, but 0.0 + 0.5 is not; 1 + 2π
  // reduces by fmod to 1, the first angle again. In the last case the skipped pair leaves Rz(0.0),
  // Rz(0.25), which merges to 0.25 and then joins 0.5 to give 0.75.
  expect_rewrites(RotationMergingPass{}, {
      {"Rz Rz", 1, {rz(0.5), rz(0.25)}, {rz(0.75)}},
      {"three merged from the front", 1, {rz(0.1), rz(0.2), rz(0.3)}, {rz(0.6000000000000001)}},
      {"opposite Rx vanish", 1, {rx(1.0), rx(-1.0)}, {}},
      {"Rz(pi) Rz(pi) vanish", 1, {rz(pi), rz(pi)}, {}},
      {"Ry wraps down", 1, {ry(3.0), ry(3.0)}, {ry(-0.28318530717958623)}},
      {"Rz wraps up", 1, {rz(-3.0), rz(-3.0)}, {rz(0.28318530717958623)}},
      {"pi stays pi", 1, {rx(pi / 2), rx(pi / 2)}, {rx(pi)}},
      {"merge equal to the first is skipped", 1, {rz(0.5), rz(0.0)}, {rz(0.5), rz(0.0)}},
      {"zero first merges", 1, {rz(0.0), rz(0.5)}, {rz(0.5)}},
      {"wrapped from 5", 1, {rz(5.0), rz(0.0)}, {rz(-1.2831853071795862)}},
      {"fmod gives the first back", 1, {rx(1.0), rx(2 * pi)}, {rx(1.0), rx(2 * pi)}},
      {"different axes", 1, {rx(0.3), ry(0.3)}, {rx(0.3), ry(0.3)}},
      {"symbolic angle", 1, {theta, rx(0.3)}, {theta, rx(0.3)}},
      {"not adjacent", 2, {rz(0.3), cx, rz(0.4)}, {rz(0.3), cx, rz(0.4)}},
      {"a skipped pair, then the next merges into it", 1, {rz(0.5), rz(0.0), rz(0.25)}, {rz(0.75)}},
  });
}

TEST(RotationMergingPass, MergedNodeTakesTheNewestVacancy) {
  // Rz nodes 2, 3, 4, 5 on one qubit: the first merge appends node 6 and frees 2, then 3;
  // the second takes 3 and frees 6, then 4; the last takes 4.
  QuantumDAG dag = build(1, {{rot(OpKind::Rz, 0.1), {0}},
                             {rot(OpKind::Rz, 0.2), {0}},
                             {rot(OpKind::Rz, 0.3), {0}},
                             {rot(OpKind::Rz, 0.4), {0}}});
  ASSERT_TRUE(RotationMergingPass{}.run(dag).has_value());
  // Only the final merged Rz remains, at index 4; boundary nodes do not appear in the list.
  EXPECT_EQ(dag.topological_order(), (std::vector<std::uint32_t>{4}));
}

TEST(RotationMergingPass, ConditionedRotationsStay) {
  QuantumDAG dag(1, 1);
  dag.add_measure(0, 0);
  const std::uint64_t q0[1] = {0};
  dag.add_op(rot(OpKind::Rz, 0.5), {0});
  dag.add_gate_cond(rot(OpKind::Rz, 0.5), q0, 0, 1);
  dag.add_op(rot(OpKind::Rz, 0.5), {0});
  ASSERT_TRUE(RotationMergingPass{}.run(dag).has_value());
  // The conditioned middle Rz cannot merge and separates the other two, so all three stay.
  EXPECT_EQ(dag.count_ops("Rz"), 3u);
}

TEST(RotationMergingPass, KeepsTheUnitary) { expect_pass_keeps_unitary(RotationMergingPass{}, 401); }

TEST(RotationMergingPass, MatchesTheRestartedWalks) {
  // The oracle restarts the walk after each change; the resumed walk must leave the same graph on
  // every random circuit.
  expect_pass_matches_oracle(RotationMergingPass{}, literal_rotation_merging, RandomCircuits(402), 120);
}

TEST(RotationMergingPass, MatchesTheRestartedWalksOnRotationChains) {
  // Chains of rotations on several wires with vacant slots in between: merged nodes take
  // small indices and overtake gates that the walk had already passed.
  RandomCircuits gen(403, {OpKind::Rz, OpKind::Rx, OpKind::Id, OpKind::H}, {OpKind::CNOT});
  expect_pass_matches_oracle(RotationMergingPass{}, literal_rotation_merging, gen, 300);
}

}  // namespace
}  // namespace kq::compiler
