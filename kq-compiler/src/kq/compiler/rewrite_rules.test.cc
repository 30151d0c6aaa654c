// The rewrite rules of the translation and superconducting passes, checked against dense
// matrices, and the passes' handling of nodes.
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "kq/compiler/basis_translation_pass.h"
#include "kq/compiler/circuit_testing.test.h"
#include "kq/compiler/superconducting_decompose_pass.h"

namespace kq::compiler {
namespace {

using namespace test;

constexpr double kPi = std::numbers::pi;
using Names = std::vector<std::string>;

// One gate of every kind with a rule, on qubits out of order.
std::vector<G> every_kind() {
  // Builds 32 gates: 11 fixed one-qubit kinds, 5 rotations at 0.37, one U, 6 fixed and 6 rotated
  // two-qubit kinds on qubits 2 and 0, then Cu, a general two-qubit unitary and CCX.
  std::vector<G> out;
  for (const OpKind k : {OpKind::H, OpKind::X, OpKind::Y, OpKind::Z, OpKind::S, OpKind::Sdg, OpKind::T, OpKind::Tdg,
                         OpKind::SX, OpKind::SXdg, OpKind::Id}) {
    out.push_back({k, {1}});
  }
  for (const OpKind k : {OpKind::Rx, OpKind::Ry, OpKind::Rz, OpKind::R1, OpKind::P}) out.push_back({rot(k, 0.37), {1}});
  out.push_back({u(0.7, 1.1, -0.4), {1}});
  for (const OpKind k : {OpKind::CNOT, OpKind::CZ, OpKind::CY, OpKind::SWAP, OpKind::ISWAP, OpKind::ECR}) {
    out.push_back({k, {2, 0}});
  }
  for (const OpKind k : {OpKind::Rzz, OpKind::Rxx, OpKind::Ryy, OpKind::CRx, OpKind::CRz, OpKind::CP}) {
    out.push_back({rot(k, -1.3), {2, 0}});
  }
  out.push_back({OpType(OpKind::Cu, {0.9, -0.2, 2.4}), {0, 2}});
  // The product of the CRx(0.8) and ISWAP matrices is a two-qubit matrix that reaches the pass
  // only as a unitary operation.
  out.push_back({OpType::unitary(OpType(OpKind::CRx, {0.8}).matrix() * OpType(OpKind::ISWAP).matrix()), {1, 2}});
  out.push_back({OpKind::CCX, {1, 2, 0}});
  return out;
}

// Native sets that between them take every branch of every rule.
const std::vector<Names>& native_sets() {
  // Seventeen sets, from empty to four names; the first test pairs each with all 32 gates, 544
  // cases.
  static const std::vector<Names> sets = {
      {},           {"SX"},          {"X", "SX"},       {"H"},           {"RX"},        {"RY"},
      {"P"},        {"RZ", "P"},     {"CX"},            {"CNOT"},        {"CZ"},        {"ECR"},
      {"H", "CZ"},  {"CZ", "SX"},    {"ECR", "RZ", "SX", "X"}, {"CX", "RZ", "SX", "X"}, {"UNITARY"},
  };
  return sets;
}

// Every check embeds gates in 3 qubits, the most any gate of every_kind touches, so the matrices
// are 8 by 8.
Eigen::MatrixXcd unitary_of(std::uint64_t n, const std::vector<G>& gates) { return dense_unitary(build(n, gates)); }

std::vector<G> as_gates(const ReplacementSequence& seq) {
  std::vector<G> out;
  for (const Replacement& r : seq) out.push_back({r.op, r.qubits});
  return out;
}

// For example {"CX", "RZ"} prints as [CX RZ ], which only labels failures.
std::string set_text(const Names& names) {
  std::string s = "[";
  for (const std::string& n : names) s += n + " ";
  return s + "]";
}

TEST(RewriteRules, EveryTranslationRuleKeepsTheGateUpToPhase) {
  for (const Names& names : native_sets()) {
    const BasisTranslationPass pass(names);
    for (const G& g : every_kind()) {
      SCOPED_TRACE(::testing::Message() << g << " with " << set_text(names));
      const Eigen::MatrixXcd want = unitary_of(3, {g});
      // Both the one-step rule and lower must match the gate's matrix within 1e-10 once a global
      // phase is set aside.
      EXPECT_LT(distance_up_to_phase(unitary_of(3, as_gates(pass.translate_gate(g.op, g.qubits))), want), 1e-10);
      EXPECT_LT(distance_up_to_phase(unitary_of(3, as_gates(pass.lower(g.op, g.qubits))), want), 1e-10);
    }
  }
}

TEST(RewriteRules, EverySuperconductingRuleKeepsTheGateUpToPhase) {
  for (const G& g : every_kind()) {
    SCOPED_TRACE(::testing::Message() << g);
    // No native set is involved here, so the superconducting rule is checked once per gate, 32
    // checks in all.
    const ReplacementSequence seq = superconducting_rule(g.op, g.qubits);
    EXPECT_LT(distance_up_to_phase(unitary_of(3, as_gates(seq)), unitary_of(3, {g})), 1e-10);
  }
}

TEST(RewriteRules, TranslationWorkedExamples) {
  const auto rz = [](double a, std::uint64_t q) { return G{rot(OpKind::Rz, a), {q}}; };
  const auto rx = [](double a, std::uint64_t q) { return G{rot(OpKind::Rx, a), {q}}; };
  const G sx0{OpKind::SX, {0}};
  const G cx01{OpKind::CNOT, {0, 1}};
  struct Case {
    Names native;
    G in;
    std::vector<G> out;
  };
  // Each case fixes the exact output. The Ry(0.4) case is the Rx shape of
  // SuperconductingWorkedExamples wrapped in Rz(-π/2) before and Rz(π/2) after. U(0.7, 1.1, -0.4)
  // with SX shifts the two later angles by π, while the empty set uses Rx(±π/2) with no shift.
  // CP(0.9) on control 2 puts half the angle, 0.45, on each Rz, negated between the two CNOTs.
  const std::vector<Case> cases = {
      {{"CX", "RZ", "SX", "X"}, {OpKind::H, {0}}, {rz(kPi / 2, 0), sx0, rz(kPi / 2, 0)}},
      {{"CX", "RZ", "SX", "X"}, {OpKind::Y, {0}}, {rz(kPi, 0), sx0, sx0}},
      {{"CX", "RZ", "SX", "X"},
       {rot(OpKind::Ry, 0.4), {0}},
       {rz(-kPi / 2, 0), rz(-kPi / 2, 0), sx0, rz(kPi - 0.4, 0), sx0, rz(-kPi / 2, 0), rz(kPi / 2, 0)}},
      {{"H", "CZ"}, cx01, {{OpKind::H, {1}}, {OpKind::CZ, {0, 1}}, {OpKind::H, {1}}}},
      {{"CNOT"},
       {OpKind::CZ, {0, 1}},
       {rz(kPi / 2, 1), rx(kPi / 2, 1), rz(kPi / 2, 1), cx01, rz(kPi / 2, 1), rx(kPi / 2, 1), rz(kPi / 2, 1)}},
      {{"P"}, rz(0.25, 0), {{rot(OpKind::P, 0.25), {0}}}},
      {{"rz"}, {OpKind::H, {0}}, {rz(kPi / 2, 0), rx(kPi / 2, 0), rz(kPi / 2, 0)}},
      {{"SX"}, {u(0.7, 1.1, -0.4), {0}}, {rz(-0.4, 0), sx0, rz(0.7 + kPi, 0), sx0, rz(1.1 + kPi, 0)}},
      {{}, {u(0.7, 1.1, -0.4), {0}}, {rz(-0.4, 0), rx(kPi / 2, 0), rz(0.7, 0), rx(-kPi / 2, 0), rz(1.1, 0)}},
      {{"CX"},
       {rot(OpKind::CP, 0.9), {2, 0}},
       {rz(0.45, 2), {OpKind::CNOT, {2, 0}}, rz(-0.45, 0), {OpKind::CNOT, {2, 0}}, rz(0.45, 0)}},
      {{"H", "CX"},
       {OpKind::CCX, {0, 1, 2}},
       {{OpKind::H, {2}}, {OpKind::CNOT, {1, 2}}, rz(-kPi / 4, 2), {OpKind::CNOT, {0, 2}}, rz(kPi / 4, 2),
        {OpKind::CNOT, {1, 2}}, rz(-kPi / 4, 2), {OpKind::CNOT, {0, 2}}, rz(kPi / 4, 1), rz(kPi / 4, 2),
        {OpKind::H, {2}}, cx01, rz(kPi / 4, 0), rz(-kPi / 4, 1), cx01}},
      // Symbolic angles are copied; R1 and P become Rz with the same parameter.
      {{"SX"}, {rot(OpKind::Rx, ParamExpr::variable("t", 3)), {0}}, {{rot(OpKind::Rx, ParamExpr::variable("t", 3)), {0}}}},
      {{"SX"}, {rot(OpKind::P, ParamExpr::variable("t", 3)), {0}}, {{rot(OpKind::Rz, ParamExpr::variable("t", 3)), {0}}}},
      {{"CX"}, {rot(OpKind::CRx, ParamExpr::variable("t")), {0, 1}}, {{rot(OpKind::CRx, ParamExpr::variable("t")), {0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in << " with " << set_text(c.native));
    // Exact comparison of the gate lists, so order, qubits and angles such as 0.45 must come out
    // as listed.
    EXPECT_EQ(as_gates(BasisTranslationPass(c.native).translate_gate(c.in.op, c.in.qubits)), c.out);
  }
}

TEST(RewriteRules, LoweringEndsInNativeGates) {
  // U -> Rz -> P, and the KAK-synthesised controlled rotations, end in the native set.
  for (const Names& names : std::vector<Names>{{"CX", "P", "SX"}, {"CZ", "RZ", "SX"}, {"ECR", "RZ", "SX", "X"},
                                               {"CNOT", "RX", "RZ"}}) {
    const BasisTranslationPass pass(names);
    for (const G& g : every_kind()) {
      // Every other kind of every_kind must lower only to gates that native().admits accepts; CCX
      // is left out of this check.
      if (g.op.kind() == OpKind::CCX) continue;
      SCOPED_TRACE(::testing::Message() << g << " with " << set_text(names));
      for (const Replacement& r : pass.lower(g.op, g.qubits)) EXPECT_TRUE(pass.native().admits(r.op)) << r.op.name();
    }
  }
}

TEST(RewriteRules, SuperconductingWorkedExamples) {
  const auto rz = [](double a) { return G{rot(OpKind::Rz, a), {0}}; };
  const G sx{OpKind::SX, {0}};
  // Rx(θ) becomes Rz(-π/2), SX, Rz(π-θ), SX, Rz(-π/2): with θ = 0.5 the middle angle is π-0.5.
  EXPECT_EQ(as_gates(superconducting_rule(rot(OpKind::Rx, 0.5), std::vector<std::uint64_t>{0})),
            (std::vector<G>{rz(-kPi / 2), sx, rz(kPi - 0.5), sx, rz(-kPi / 2)}));
  // Ry is the Rx sequence wrapped in Rz(-π/2) before and Rz(π/2) after.
  EXPECT_EQ(as_gates(superconducting_rule(rot(OpKind::Ry, 0.5), std::vector<std::uint64_t>{0})),
            (std::vector<G>{rz(-kPi / 2), rz(-kPi / 2), sx, rz(kPi - 0.5), sx, rz(-kPi / 2), rz(kPi / 2)}));
  // A variable-free expression counts as numeric.
  const ParamExpr twice(ExprNode::binary(ExprOp::Mul, 2.0, 0.25));
  // 2.0 × 0.25 folds to 0.5, so the output equals the Rx(0.5) one above.
  EXPECT_EQ(as_gates(superconducting_rule(rot(OpKind::Rx, twice), std::vector<std::uint64_t>{0})),
            (std::vector<G>{rz(-kPi / 2), sx, rz(kPi - 0.5), sx, rz(-kPi / 2)}));
  // SXdg needs no angle: Rz(π) on each side of one SX.
  EXPECT_EQ(as_gates(superconducting_rule(OpKind::SXdg, std::vector<std::uint64_t>{0})),
            (std::vector<G>{rz(kPi), sx, rz(kPi)}));
}

// Both rewriting passes, the translation with `native`.
std::vector<std::unique_ptr<Pass>> passes(const Names& native) {
  // The superconducting pass takes no native set; only the translation is given `native`.
  std::vector<std::unique_ptr<Pass>> out;
  out.push_back(std::make_unique<SuperconductingDecomposePass>());
  out.push_back(std::make_unique<BasisTranslationPass>(native));
  return out;
}

TEST(RewriteRules, PassesLeaveNativeNodesAndCarryConditions) {
  // X, SX, Rz, CNOT, Id, Measure, Reset, Barrier: both passes keep every node index.
  QuantumDAG dag(2, 1);
  dag.add_op(OpKind::X, {0});
  dag.add_op(OpKind::SX, {1});
  dag.add_op(rot(OpKind::Rz, 0.3), {0});
  dag.add_op(OpKind::Id, {1});
  dag.add_op(OpKind::Reset, {1});
  dag.add_op(OpKind::Barrier, {0, 1});
  dag.add_measure(0, 0);
  // Each pass runs on its own clone, so the second starts from the unchanged graph, and
  // expect_same_graph compares against the original.
  for (const auto& p : passes(Names{"X", "SX", "Rz", "CNOT"})) {
    QuantumDAG copy = dag.clone();
    ASSERT_TRUE(p->run(copy).has_value());
    expect_same_graph(copy, dag);
  }
  // A conditioned H becomes three gates that all keep the condition.
  QuantumDAG cond(1, 1);
  cond.add_measure(0, 0);
  const std::uint64_t q0[1] = {0};
  // Condition {0, 1} reads bit 0, which the measure added just before writes.
  cond.add_gate_cond(OpKind::H, q0, 0, 1);
  for (const auto& p : passes(Names{"SX", "RZ"})) {
    QuantumDAG copy = cond.clone();
    ASSERT_TRUE(p->run(copy).has_value());
    const std::vector<const DagNode*> ops = copy.topological_ops();
    // The measure and the three gates: the classical wire puts the measure first, so entries 1 to
    // 3 are the new gates.
    ASSERT_EQ(ops.size(), 4u) << p->name();
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(ops[i]->condition, (Condition{0, 1})) << p->name();
  }
}

TEST(RewriteRules, PassesKeepRandomCircuitsUpToPhase) {
  // Random circuits from four distinct seeds, one per pass setup; the empty native set is
  // included.
  expect_pass_keeps_unitary(SuperconductingDecomposePass(), 21);
  expect_pass_keeps_unitary(BasisTranslationPass(Names{"CX", "RZ", "SX", "X"}), 22);
  expect_pass_keeps_unitary(BasisTranslationPass(Names{"ECR", "P", "SX"}), 23);
  expect_pass_keeps_unitary(BasisTranslationPass(Names{}), 24);
}

}  // namespace
}  // namespace kq::compiler
