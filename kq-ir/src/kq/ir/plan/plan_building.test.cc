// The planner against worked examples: each case is a circuit, settings and the plan dump it
// must produce (the dump names every step kind in order, so it pins the whole step list).
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/plan/plan_dump.h"
#include "kq/ir/plan/plan_testing.test.h"

namespace kq::plan {
namespace {

using testing::cd;
using testing::ScopedEnv;
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// A constant-angle Rz, the rotation the peephole cases place between two CNOTs.
OpType rz(double t) { return OpType(OpKind::Rz, {ParamExpr::constant(t)}); }

// The summary line of the dump. Its phase count is written as 0, so no case here can expect a
// Phase step; fused and perm take their bracketed lists ready-made.
std::string plan_line(std::uint64_t n, std::size_t total, std::size_t gate, std::size_t d1, std::size_t d2,
                      const char* fused, const char* perm) {
  return fmt::format("[kq-plan] n={} total={} gate={} diag1={} diag2={} phase=0 {} {}\n", n, total, gate, d1, d2,
                     fused, perm);
}

struct PlanCase {
  const char* name;
  std::uint64_t n;
  Env env;
  std::function<void(QuantumDAG&)> build;
  std::string expected;  // the whole dump
};

std::vector<PlanCase> plan_cases() {
  // Summary parts for plans with no fused block or no perm step: a zero count and an empty list.
  const char* no_fused = "fused=0 []";
  const char* no_perm = "perm=0 []";
  // Every expected dump ends with a trace line: the prefix, one token per step each followed by a
  // space, then a newline. An empty plan therefore still yields '[kq-trace] ' and a newline.
  return {
      {"EmptyCircuit", 2, {}, [](QuantumDAG&) {}, plan_line(2, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"HHIsDropped", 1, {}, [](QuantumDAG& d) { d.add_op(OpKind::H, {0}), d.add_op(OpKind::H, {0}); },
       plan_line(1, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"FourSIsDropped", 1, {},
       [](QuantumDAG& d) {
         // S applied four times is the identity, so the plan is empty.
         for (int i = 0; i < 4; ++i) d.add_op(OpKind::S, {0});
       },
       plan_line(1, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"MinusIdentityStays", 1, {},
       [](QuantumDAG& d) {
         // (XZ)(XZ) equals -I, which is not removed as the identity but kept as one diagonal on
         // qubit 0.
         for (int i = 0; i < 2; ++i) d.add_op(OpKind::X, {0}), d.add_op(OpKind::Z, {0});
       },
       plan_line(1, 1, 0, 1, 0, no_fused, no_perm) + "[kq-trace] D1(0) \n"},
      {"NoMergeAcrossUnrelatedGate", 3, {},
       [](QuantumDAG& d) {
         // The CNOT on qubits 1 and 2 lies between the two H gates, and all three stay separate
         // gates.
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::CNOT, {1, 2});
         d.add_op(OpKind::H, {0});
       },
       plan_line(3, 3, 3, 0, 0, no_fused, no_perm) + "[kq-trace] G(H,[0]) G(CNOT,[1, 2]) G(H,[0]) \n"},
      {"BarrierDoesNotSeparate", 1, {},
       [](QuantumDAG& d) {
         // Unlike the CNOT above, a barrier between the H gates does not keep them apart, and the
         // pair vanishes.
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::Barrier, {0});
         d.add_op(OpKind::H, {0});
       },
       plan_line(1, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"MeasureDoesNotSeparate", 1, {},
       [](QuantumDAG& d) {
         // A measurement in between does not keep the H gates apart either, and the measure itself
         // gets no step.
         d.add_op(OpKind::H, {0});
         d.add_measure(0, 0);
         d.add_op(OpKind::H, {0});
       },
       plan_line(1, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"PeepholeOnTarget", 2, {},
       [](QuantumDAG& d) {
         // Rz on the target between two equal CNOTs becomes one two-qubit diagonal on (0, 1);
         // PlanPayload checks its phases.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(rz(0.3), {1});
         d.add_op(OpKind::CNOT, {0, 1});
       },
       plan_line(2, 1, 0, 0, 1, no_fused, no_perm) + "[kq-trace] D2(0,1) \n"},
      {"PeepholeOnControl", 2, {},
       [](QuantumDAG& d) {
         // On the control, the CNOT pair goes and only a diagonal on qubit 0 remains.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(rz(0.3), {0});
         d.add_op(OpKind::CNOT, {0, 1});
       },
       plan_line(2, 1, 0, 1, 0, no_fused, no_perm) + "[kq-trace] D1(0) \n"},
      {"ReversedCnotIsNoPeephole", 2, {},
       [](QuantumDAG& d) {
         // The second CNOT has control and target swapped, so both CNOTs stay gates and Rz stays a
         // diagonal on qubit 1.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(rz(0.3), {1});
         d.add_op(OpKind::CNOT, {1, 0});
       },
       plan_line(2, 3, 2, 1, 0, no_fused, no_perm) + "[kq-trace] G(CNOT,[0, 1]) D1(1) G(CNOT,[1, 0]) \n"},
      {"TwoQubitDiagonalsKeepOrder", 3, {},
       [](QuantumDAG& d) {
         // Two-qubit diagonals keep their qubit order as given, (2, 0) rather than (0, 2), and
         // their place ahead of the CCX gate.
         d.add_op(OpKind::CZ, {2, 0});
         d.add_op(OpType(OpKind::CP, {ParamExpr::constant(0.2)}), {1, 2});
         d.add_op(OpKind::CCX, {0, 1, 2});
       },
       plan_line(3, 3, 1, 0, 2, no_fused, no_perm) + "[kq-trace] D2(2,0) D2(1,2) G(CCX,[0, 1, 2]) \n"},
      {"FuseWidth2LeavesSingle", 3, {{"KQ_FUSE_K", "2"}},
       [](QuantumDAG& d) {
         // With KQ_FUSE_K at 2, one block takes H on qubits 0 and 1, and H on qubit 2 is left as a
         // plain gate.
         for (std::uint64_t q = 0; q < 3; ++q) d.add_op(OpKind::H, {q});
       },
       plan_line(3, 2, 1, 0, 0, "fused=1 [2]", no_perm) + "[kq-trace] F2 G(H,[2]) \n"},
      {"FuseWidth3TakesAll", 3, {{"KQ_FUSE_K", "3"}},
       [](QuantumDAG& d) {
         for (std::uint64_t q = 0; q < 3; ++q) d.add_op(OpKind::H, {q});
       },
       plan_line(3, 1, 0, 0, 0, "fused=1 [3]", no_perm) + "[kq-trace] F3 \n"},
      {"FusionOffBelow20ByDefault", 19, {},
       [](QuantumDAG& d) {
         // At 19 qubits the default width is 1, so no block is built.
         for (std::uint64_t q = 0; q < 2; ++q) d.add_op(OpKind::H, {q});
       },
       plan_line(19, 2, 2, 0, 0, no_fused, no_perm) + "[kq-trace] G(H,[0]) G(H,[1]) \n"},
      {"FusionOnAt20ByDefault", 20, {},
       [](QuantumDAG& d) {
         // At 20 qubits the default width is 8, so ten H gates give one block of 8 and one of 2.
         for (std::uint64_t q = 0; q < 10; ++q) d.add_op(OpKind::H, {q});
       },
       plan_line(20, 2, 0, 0, 0, "fused=2 [8, 2]", no_perm) + "[kq-trace] F8 F2 \n"},
      {"FusionWidth6From23", 23, {},
       [](QuantumDAG& d) {
         // From 23 qubits the default width is 6, so of seven H gates one is left outside the
         // block.
         for (std::uint64_t q = 0; q < 7; ++q) d.add_op(OpKind::H, {q});
       },
       plan_line(23, 2, 1, 0, 0, "fused=1 [6]", no_perm) + "[kq-trace] F6 G(H,[6]) \n"},
      {"PeepholeFeedsFusion", 6, {{"KQ_FUSE_K", "8"}},
       [](QuantumDAG& d) {
         // Only T on qubit 5 lies between the CNOTs on (0, 1), and they cancel. T and H then form
         // one width-2 block.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(OpKind::T, {5});
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(OpKind::H, {2});
       },
       plan_line(6, 1, 0, 0, 0, "fused=1 [2]", no_perm) + "[kq-trace] F2 \n"},
      {"RepeatedQubitEndsGroup", 3, {{"KQ_FUSE_K", "2"}},
       [](QuantumDAG& d) {
         // The CNOT pair on (1, 2) cancels. With width 2, H stays a gate and T on the same qubit 0
         // stays a diagonal, and no block forms.
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::CNOT, {1, 2});
         d.add_op(OpKind::T, {0});
         d.add_op(OpKind::CNOT, {1, 2});
       },
       plan_line(3, 2, 1, 1, 0, no_fused, no_perm) + "[kq-trace] G(H,[0]) D1(0) \n"},
      {"FourEqualCnotsVanish", 2, {},
       [](QuantumDAG& d) {
         // Four equal CNOTs cancel entirely, while the next case's three remain three gates.
         for (int i = 0; i < 4; ++i) d.add_op(OpKind::CNOT, {0, 1});
       },
       plan_line(2, 0, 0, 0, 0, no_fused, no_perm) + "[kq-trace] \n"},
      {"ThreeCnotsStayGates", 2, {},
       [](QuantumDAG& d) {
         for (int i = 0; i < 3; ++i) d.add_op(OpKind::CNOT, {0, 1});
       },
       plan_line(2, 3, 3, 0, 0, no_fused, no_perm) + "[kq-trace] G(CNOT,[0, 1]) G(CNOT,[0, 1]) G(CNOT,[0, 1]) \n"},
      {"CnotRunBecomesPerm", 4, {},
       [](QuantumDAG& d) {
         // Four CNOTs over qubits 0 to 2 become one permutation touching three qubits, and H on
         // qubit 3 stays a gate after it.
         for (int i = 0; i < 2; ++i) d.add_op(OpKind::CNOT, {0, 1}), d.add_op(OpKind::CNOT, {1, 2});
         d.add_op(OpKind::H, {3});
       },
       plan_line(4, 2, 1, 0, 0, no_fused, "perm=1 [3]") + "[kq-trace] P3 G(H,[3]) \n"},
      {"PermOffKeepsGates", 3, {{"KQ_PERM", "0"}},
       [](QuantumDAG& d) {
         // KQ_PERM set to 0 turns the permutation pass off, so the same run stays four gates.
         for (int i = 0; i < 2; ++i) d.add_op(OpKind::CNOT, {0, 1}), d.add_op(OpKind::CNOT, {1, 2});
       },
       plan_line(3, 4, 4, 0, 0, no_fused, no_perm) +
           "[kq-trace] G(CNOT,[0, 1]) G(CNOT,[1, 2]) G(CNOT,[0, 1]) G(CNOT,[1, 2]) \n"},
      {"PermSwitchIsNotTrimmed", 3, {{"KQ_PERM", " 0"}},
       [](QuantumDAG& d) {
         // ' 0' is not read as 0 because this switch is compared untrimmed, unlike
         // KQ_MERGE_MIN_RUN, so the permutation still forms.
         for (int i = 0; i < 2; ++i) d.add_op(OpKind::CNOT, {0, 1}), d.add_op(OpKind::CNOT, {1, 2});
       },
       plan_line(3, 1, 0, 0, 0, no_fused, "perm=1 [3]") + "[kq-trace] P3 \n"},
      {"NoPermAbove24Qubits", 25, {},
       [](QuantumDAG& d) {
         // At 25 qubits no permutation step is formed, even with default settings.
         for (int i = 0; i < 2; ++i) d.add_op(OpKind::CNOT, {0, 1}), d.add_op(OpKind::CNOT, {1, 2});
       },
       plan_line(25, 4, 4, 0, 0, no_fused, no_perm) +
           "[kq-trace] G(CNOT,[0, 1]) G(CNOT,[1, 2]) G(CNOT,[0, 1]) G(CNOT,[1, 2]) \n"},
      {"PermRunSplitByOtherGate", 5, {},
       [](QuantumDAG& d) {
         for (std::uint64_t q = 0; q < 4; ++q) d.add_op(OpKind::CNOT, {q, q + 1});
         // CZ on (0, 4) ends the first CNOT run and becomes a diagonal; each of the two runs
         // touches all five qubits.
         d.add_op(OpKind::CZ, {0, 4});
         // CNOTs (4, 0), (3, 4), (2, 3), (1, 2) and (0, 1); (5 - q) % 5 wraps the first target to
         // qubit 0.
         for (std::uint64_t q = 0; q < 5; ++q) d.add_op(OpKind::CNOT, {4 - q, (5 - q) % 5});
       },
       plan_line(5, 3, 0, 0, 1, no_fused, "perm=2 [5, 5]") + "[kq-trace] P5 D2(0,4) P5 \n"},
  };
}

class PlanDump : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanDump, MatchesWorkedExample) {
  const PlanCase& c = GetParam();
  // Fusion width and the permutation switch are cleared first, so a case gets the defaults unless
  // its env sets them; set() then applies the case's own values.
  ScopedEnv env{{"KQ_FUSE_K", std::nullopt}, {"KQ_PERM", std::nullopt}};
  for (const auto& [name, value] : c.env) env.set(name, value);
  QuantumDAG dag(c.n, 1);
  c.build(dag);
  const ExecutionPlan plan = ExecutionPlan::build(dag);
  EXPECT_EQ(plan_dump_text(plan, c.n), c.expected);
}

// Each case's name becomes the test name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlanDump, ::testing::ValuesIn(plan_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanPayload, PeepholePhasesAndFusedMatrices) {
  ScopedEnv env{{"KQ_FUSE_K", "8"}, {"KQ_PERM", std::nullopt}};
  QuantumDAG dag(6, 0);
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(rz(0.7), {1});
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(OpKind::CZ, {0, 1});  // keeps the next group apart
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(OpKind::T, {5});
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(OpKind::H, {2});
  const ExecutionPlan plan = ExecutionPlan::build(dag);
  // steps[0] is the fused block and steps[1] the peephole diagonal.
  ASSERT_EQ(plan.steps.size(), 3u);

  // Phase merging emits the block, which shares no qubit with the held diagonals, first.
  const auto& d2 = std::get<Diag2Step>(plan.steps[1].payload);
  // Rz(0.7) is diag(e^{-0.35i}, e^{0.35i}). Between the CNOTs the target bit becomes the parity of
  // both bits, so indices 00 and 11 get e^{-0.35i} and indices 01 and 10 get e^{0.35i}.
  const cd lo = std::polar(1.0, -0.35), hi = std::polar(1.0, 0.35);
  EXPECT_EQ(d2.qubits, (std::array<std::uint64_t, 2>{0, 1}));
  const std::array<cd, 4> want{lo, hi, hi, lo};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(d2.phases[i] - want[i]), 0.0, 1e-15) << i;

  const auto& f = std::get<FusedStep>(plan.steps[0].payload);
  // The block's qubits come out ascending, 2 then 5, although T on qubit 5 came first in the
  // circuit.
  EXPECT_EQ(std::vector<std::uint64_t>(f.qubits().begin(), f.qubits().end()), (std::vector<std::uint64_t>{2, 5}));
  const double h = kInvSqrt2H, t = kInvSqrt2T;
  // One 2×2 matrix per block qubit in that order: H for qubit 2, then T for qubit 5, whose phase
  // is t + ti.
  const std::vector<cd> mats{h, h, h, -h, 1, 0, 0, cd(t, t)};
  EXPECT_EQ(f.matrices, mats);
  // With no pre or post stages, this block adds nothing to a dump's fold count.
  EXPECT_TRUE(f.pre.empty() && f.post.empty());
}

TEST(PlanPayload, OneQubitProductsEnterInAscendingQubitOrder) {
  ScopedEnv env{{"KQ_FUSE_K", std::nullopt}, {"KQ_PERM", std::nullopt}};
  QuantumDAG dag(3, 0);
  dag.add_op(OpKind::H, {2});
  dag.add_op(OpKind::X, {0});
  dag.add_op(OpKind::S, {2});  // S * H, the new gate on the left
  dag.add_op(OpKind::CNOT, {0, 1});
  const ExecutionPlan plan = ExecutionPlan::build(dag);
  // Three entries: X on qubit 0, the S·H product on qubit 2, then the CNOT.
  ASSERT_EQ(plan.gates.size(), 3u);
  EXPECT_EQ(plan.gates[0].node->qubits, std::vector<std::uint64_t>{0});
  EXPECT_EQ(plan.gates[1].node->qubits, std::vector<std::uint64_t>{2});
  EXPECT_EQ(plan.gates[1].node->op.kind(), OpKind::H);  // the product keeps its first node
  const Matrix sh = OpType(OpKind::S).matrix() * OpType(OpKind::H).matrix();
  // Compared within 1e-15, since the product is computed in floating point.
  EXPECT_LT((plan.gates[1].matrix - sh).norm(), 1e-15);
  EXPECT_EQ(plan.gates[2].node->op.kind(), OpKind::CNOT);
}

TEST(PlanPayload, PermTablesInvertTheRun) {
  // For n = 9 the second table covers bit 8 only: odd entries equal entry 1, even ones 0.
  ScopedEnv env{{"KQ_FUSE_K", std::nullopt}, {"KQ_PERM", std::nullopt}};
  std::mt19937_64 rng(901);
  QuantumDAG dag(9, 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> run;
  // Twelve random CNOTs on 9 qubits, all expected in one permutation step; `run` keeps them for
  // replay.
  for (int i = 0; i < 12; ++i) {
    auto q = testing::random_qubits(rng, 9, 2);
    dag.add_op(OpKind::CNOT, {q[0], q[1]});
    run.emplace_back(q[0], q[1]);
  }
  const ExecutionPlan plan = ExecutionPlan::build(dag);
  ASSERT_EQ(plan.steps.size(), 1u);
  const auto& perm = std::get<PermStep>(plan.steps[0].payload);
  // Two 256-entry tables: the first is indexed by the low 8 bits of an index, the second by the
  // bits from 8 up.
  ASSERT_EQ(perm.tables.size(), 512u);
  for (std::size_t v = 0; v < 256; ++v) {
    // Only bit 8 exists above the low byte, so a second-table entry depends only on bit 0 of v:
    // entry 257 for odd v, 0 for even v.
    EXPECT_EQ(perm.tables[256 + v], (v & 1) ? perm.tables[257] : 0u) << v;
  }
  // The tables map an all-zero index to 0.
  EXPECT_EQ(perm.tables[0], 0u);
  // Every index, pushed through the CNOTs one by one, lands at L(x); the tables undo it.
  for (std::uint64_t x = 0; x < 512; ++x) {
    std::uint64_t y = x;
    // Replays CNOT (c, t): bit t flips when bit c is set.
    for (const auto& [c, t] : run) y ^= ((y >> c) & 1) << t;
    std::uint64_t fwd = 0;
    // columns[l] is the image of basis bit l. XORing the columns of x's set bits gives the forward
    // map, which must match the replay.
    for (std::uint64_t l = 0; l < 9; ++l) fwd ^= ((x >> l) & 1) ? perm.columns[l] : 0;
    ASSERT_EQ(fwd, y) << x;
    // Looking up both halves of y and XORing the results must give back x.
    EXPECT_EQ(perm.tables[y & 255] ^ perm.tables[256 + (y >> 8)], x) << x;
  }
}

TEST(PlanThresholds, AreStrict) {
  // A value right at a threshold is on the keeping side: a product at distance 1e-10 from
  // the identity stays, an off-diagonal entry of modulus 1e-14 is not small.
  ScopedEnv env{{"KQ_FUSE_K", std::nullopt}, {"KQ_PERM", std::nullopt}, {"KQ_MERGE_MIN_RUN", std::nullopt}};
  // The 2×2 matrix [[1, d01], [d10, m11]]. Small off-diagonals probe the identity test and the
  // diagonal test.
  auto one = [](double d01, double d10, cd m11) {
    Matrix m(2, 2);
    m << 1.0, d01, d10, m11;
    return OpType::unitary(m);
  };
  // diag(1, i, -1, 1) with one off-diagonal entry at row 3, column 2.
  auto two = [](double off) {
    Matrix m = Matrix::Zero(4, 4);
    m.diagonal() << 1.0, cd(0, 1), -1.0, 1.0;
    m(3, 2) = off;
    return OpType::unitary(m);
  };
  using K = StepKind;
  struct Case {
    const char* name;
    std::function<void(QuantumDAG&)> build;
    std::vector<StepKind> kinds;
  };
  // Entries of ±4e-11 off the identity vanish, while ±5e-11 stays a gate. Off-diagonals of 9.9e-15
  // still count as diagonal; 1e-14 does not.
  const Case cases[] = {
      {"identity within 1e-10 vanishes", [&](QuantumDAG& d) { d.add_op(one(4e-11, -4e-11, 1.0), {0}); }, {}},
      {"distance 1e-10 stays", [&](QuantumDAG& d) { d.add_op(one(5e-11, -5e-11, 1.0), {0}); }, {K::Gate}},
      {"one-qubit off-diagonal below 1e-14", [&](QuantumDAG& d) { d.add_op(one(9.9e-15, 0, -1.0), {0}); }, {K::Diag1}},
      {"one-qubit off-diagonal of 1e-14", [&](QuantumDAG& d) { d.add_op(one(0, 1e-14, -1.0), {0}); }, {K::Gate}},
      {"two-qubit off-diagonal below 1e-14", [&](QuantumDAG& d) { d.add_op(two(9.9e-15), {0, 1}); }, {K::Diag2}},
      {"two-qubit off-diagonal of 1e-14", [&](QuantumDAG& d) { d.add_op(two(1e-14), {0, 1}); }, {K::Gate}},
      {"peephole below 1e-14",
       [&](QuantumDAG& d) {
         // A CNOT pair around a one-qubit gate whose lower off-diagonal is 9.9e-15. It still
         // counts as diagonal, so the peephole yields one Diag2.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(one(0, 9.9e-15, cd(0, 1)), {1});
         d.add_op(OpKind::CNOT, {0, 1});
       },
       {K::Diag2}},
      {"peephole of 1e-14",
       [&](QuantumDAG& d) {
         // At 1e-14 the middle gate is not diagonal, so there is no peephole and all three stay
         // gates.
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(one(0, 1e-14, cd(0, 1)), {1});
         d.add_op(OpKind::CNOT, {0, 1});
       },
       {K::Gate, K::Gate, K::Gate}},
  };
  // Each case checks only the sequence of step kinds.
  for (const Case& c : cases) {
    QuantumDAG dag(2, 0);
    c.build(dag);
    std::vector<StepKind> kinds;
    for (const PlanStep& s : ExecutionPlan::build(dag).steps) kinds.push_back(s.kind());
    EXPECT_EQ(kinds, c.kinds) << c.name;
  }
}

TEST(PlanSettings, FuseWidth) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t n;
    std::uint64_t want;
  };
  // Unset: width 1 below 20 qubits, 8 from 20 to 22, 6 from 23. Values 0 and 1 give 1, and values
  // above 10 give 10, the largest 64-bit value included. A negative, malformed, empty or
  // overflowing value falls back to the default for n.
  const Case cases[] = {
      {std::nullopt, 19, 1}, {std::nullopt, 20, 8}, {std::nullopt, 22, 8}, {std::nullopt, 23, 6},
      {"0", 5, 1},           {"1", 25, 1},          {"2", 5, 2},           {"11", 5, 10},
      {" +4\t", 5, 4},       {"-3", 23, 6},         {"4x", 20, 8},         {"", 23, 6},
      {"99999999999999999999", 20, 8},              {"18446744073709551615", 5, 10},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_FUSE_K", c.value}};
    EXPECT_EQ(fuse_width_setting(c.n), c.want) << c.value.value_or("<unset>") << " n=" << c.n;
  }
}

TEST(PlanStepModel, QubitsOfEachKind) {
  QuantumDAG dag(6, 0);
  dag.add_op(OpKind::CNOT, {4, 1});
  // A one-entry gate table for the single CNOT node, so gate index 0 is valid and index 1 is not.
  std::vector<PlanGate> gates{{dag.node(dag.topological_order()[0]), OpType(OpKind::CNOT).matrix()}};
  FusedStep fused;
  fused.width = 2;
  fused.qubit_slots[0] = 1;
  fused.qubit_slots[1] = 3;
  // Gate steps give their node's qubits in order and diagonals their stored qubits. A Phase step
  // gives every qubit below its n_qubits (3 here), a block its filled slots and a Perm step its
  // touched list.
  const std::pair<PlanStep, std::vector<std::uint64_t>> cases[] = {
      {{GateStep{0}}, {4, 1}},
      {{Diag1Step{{}, 3}}, {3}},
      {{Diag2Step{{}, {5, 2}}}, {5, 2}},
      {{PhaseStep{{}, {}, 0.0, 3}}, {0, 1, 2}},
      {{fused}, {1, 3}},
      {{PermStep{{}, {0, 2, 5}, {}}}, {0, 2, 5}},
  };
  for (const auto& [step, want] : cases) EXPECT_EQ(step.qubits(gates, 6), want);
  // An index past the gate table throws InternalFailure.
  EXPECT_THROW((PlanStep{GateStep{1}}.qubits(gates, 6)), InternalFailure);
}

TEST(PlanDumpText, FoldLineAndTraceLimits) {
  ExecutionPlan plan;
  FusedStep fused;
  fused.width = 2;
  // pre holds two stages and post one. Both sides are non-empty, so sides=2, and stages=3.
  fused.pre.resize(2);
  fused.post.resize(1);
  plan.steps.push_back({fused});
  EXPECT_EQ(plan_dump_text(plan, 4),
            "[kq-plan] n=4 total=1 gate=0 diag1=0 diag2=0 phase=0 fused=1 [2] perm=0 []\n"
            "[kq-fold] sides=2 stages=3\n[kq-trace] F2 \n");

  // 200 steps still print the trace, 201 do not; the trace is cut to 4000 characters.
  QuantumDAG dag(12, 0);
  // 200 CRx gates on the same qubits stay 200 gate steps, and their tokens together run past 4000
  // characters.
  for (int i = 0; i < 200; ++i) dag.add_op(OpType(OpKind::CRx, {ParamExpr::constant(0.5)}), {10, 11});
  ExecutionPlan two_hundred = ExecutionPlan::build(dag);
  ASSERT_EQ(two_hundred.steps.size(), 200u);
  std::string text = plan_dump_text(two_hundred, 12);
  const auto trace = text.find("[kq-trace] ");
  ASSERT_NE(trace, std::string::npos);
  // The trace holds exactly 4000 characters between the prefix and the newline.
  EXPECT_EQ(text.size() - trace, std::string("[kq-trace] ").size() + 4000 + 1);
  // A 201st step, a CZ counted as diag2, removes the trace line. There is no fold line because no
  // step is fused.
  dag.add_op(OpKind::CZ, {0, 1});
  text = plan_dump_text(ExecutionPlan::build(dag), 12);
  EXPECT_EQ(text, "[kq-plan] n=12 total=201 gate=200 diag1=0 diag2=1 phase=0 fused=0 [] perm=0 []\n");
}

}  // namespace
}  // namespace kq::plan
