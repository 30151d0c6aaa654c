// Diagonal folding and phase merging inside whole runs: worked plans through the plan dump,
// and phase-heavy circuits (QFT, QAOA-like layers, random diagonal runs) against the dense
// reference with both rewrites on and off, serially and on the pool.
#include <numbers>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/plan/plan_dump.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/state_vector.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::ScopedEnv;
using testing::ScopedWorkers;
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Starts from all six planner variables set to nullopt, so a case sees none left from the previous
// case, then applies the listed settings over that baseline.
ScopedEnv planner_env(const Env& settings) {
  ScopedEnv env{{"KQ_FUSE_K", std::nullopt},    {"KQ_PERM", std::nullopt},        {"KQ_FOLD", std::nullopt},
                {"KQ_MERGE_MIN_RUN", std::nullopt}, {"KQ_PHASE_TABLE", std::nullopt}, {"KQ_PLAN_DUMP", std::nullopt}};
  for (const auto& [name, value] : settings) env.set(name, value);
  return env;
}

// Wraps one constant angle as the op's only parameter.
OpType angle_op(OpKind kind, double t) { return OpType(kind, {ParamExpr::constant(t)}); }

void qft(QuantumDAG& d, std::uint64_t n) {
  // Counting j down with `j-- > 0` visits n - 1 through 0 without the unsigned counter wrapping;
  // each qubit gets its Hadamard before the controlled phases from every lower qubit.
  for (std::uint64_t j = n; j-- > 0;) {
    d.add_op(OpKind::H, {j});
    // The angle halves with distance: for n = 4, qubit 3 gets pi/2, pi/4 and pi/8 from k = 2, 1
    // and 0.
    for (std::uint64_t k = j; k-- > 0;) d.add_op(angle_op(OpKind::CP, std::numbers::pi / double(1 << (j - k))), {k, j});
  }
}

// Two-qubit diagonals on both sides of a block of Hadamards.
void block_between_diagonals(QuantumDAG& d) {
  d.add_op(OpKind::CZ, {0, 1});
  d.add_op(OpKind::H, {0});
  d.add_op(OpKind::H, {1});
  d.add_op(OpKind::CZ, {0, 1});
  // The CP lists its qubits reversed yet is still a diagonal; with folding on, the first CZ
  // becomes the one stage before the fused block and this CP joins the second CZ after it, giving
  // the dump's sides=2 stages=3.
  d.add_op(angle_op(OpKind::CP, 0.4), {1, 0});
}

// A run of four diagonals on three qubits between Hadamards.
void four_diagonals(QuantumDAG& d) {
  // The Hadamards on 0 and 2 frame exactly four diagonals (T, CZ, Rz, CP), so a minimum run of 4
  // merges them into one phase step and 5 leaves four separate D steps.
  d.add_op(OpKind::H, {0});
  d.add_op(OpKind::T, {1});
  d.add_op(OpKind::CZ, {1, 2});
  d.add_op(angle_op(OpKind::Rz, 0.2), {2});  // the H on 0 moves ahead of the run
  d.add_op(angle_op(OpKind::CP, 0.9), {2, 0});
  d.add_op(OpKind::H, {2});
}

// One dump check: `env` is applied through planner_env, `build` fills an n-qubit circuit, and
// `expected` is compared with the whole dump text.
struct DumpCase {
  const char* name;
  std::uint64_t n;
  Env env;
  void (*build)(QuantumDAG&);
  const char* expected;
};

TEST(PlanRewrites, WorkedPlans) {
  const DumpCase cases[] = {
      {"stages on both sides of one block", 2, {{"KQ_FUSE_K", "2"}},
       block_between_diagonals,
       "[kq-plan] n=2 total=1 gate=0 diag1=0 diag2=0 phase=0 fused=1 [2] perm=0 []\n"
       "[kq-fold] sides=2 stages=3\n"
       "[kq-trace] F2 \n"},
      {"the same with folding off", 2, {{"KQ_FUSE_K", "2"}, {"KQ_FOLD", "0"}},
       block_between_diagonals,
       "[kq-plan] n=2 total=4 gate=0 diag1=0 diag2=3 phase=0 fused=1 [2] perm=0 []\n"
       "[kq-trace] D2(0,1) F2 D2(0,1) D2(1,0) \n"},
      {"QAOA layer: the cost diagonals fold after the mixer block", 4, {{"KQ_FUSE_K", "4"}},
       [](QuantumDAG& d) {
         // Mixer-cost-mixer pattern: a Hadamard layer, an Rzz chain, then an Rx layer; the three
         // Rzz become three stages on a single side (sides=1 stages=3), leaving only the two F4
         // steps.
         for (std::uint64_t q = 0; q < 4; ++q) d.add_op(OpKind::H, {q});
         for (std::uint64_t q = 0; q < 3; ++q) d.add_op(angle_op(OpKind::Rzz, 0.3), {q, q + 1});
         for (std::uint64_t q = 0; q < 4; ++q) d.add_op(angle_op(OpKind::Rx, 0.7), {q});
       },
       "[kq-plan] n=4 total=2 gate=0 diag1=0 diag2=0 phase=0 fused=2 [4, 4] perm=0 []\n"
       "[kq-fold] sides=1 stages=3\n"
       "[kq-trace] F4 F4 \n"},
      {"a run of diagonals merges once long enough", 3, {{"KQ_MERGE_MIN_RUN", "4"}},
       four_diagonals,
       "[kq-plan] n=3 total=3 gate=2 diag1=0 diag2=0 phase=1 fused=0 [] perm=0 []\n"
       "[kq-trace] G(H,[0]) PR G(H,[2]) \n"},
      {"one short of the run length", 3, {{"KQ_MERGE_MIN_RUN", "5"}},
       four_diagonals,
       "[kq-plan] n=3 total=6 gate=2 diag1=2 diag2=2 phase=0 fused=0 [] perm=0 []\n"
       "[kq-trace] G(H,[0]) D1(1) D2(1,2) D1(2) D2(2,0) G(H,[2]) \n"},
      {"QFT: the phase ladders between the Hadamards", 4, {{"KQ_MERGE_MIN_RUN", "2"}},
       [](QuantumDAG& d) { qft(d, 4); },
       "[kq-plan] n=4 total=7 gate=4 diag1=0 diag2=1 phase=2 fused=0 [] perm=0 []\n"
       "[kq-trace] G(H,[3]) PR G(H,[2]) PR G(H,[1]) D2(0,1) G(H,[0]) \n"},
  };
  for (const DumpCase& c : cases) {
    // The guard is held in a named local so the settings are still in force when the plan is built
    // on the next lines.
    auto env = planner_env(c.env);
    QuantumDAG dag(c.n, 0);
    c.build(dag);
    EXPECT_EQ(plan::plan_dump_text(plan::ExecutionPlan::build(dag), c.n), c.expected) << c.name;
  }
}

// Layers of one-qubit gates between long stretches of one- and two-qubit diagonals, with
// CNOT-diagonal-CNOT sandwiches and a QFT on some qubits.
QuantumDAG phase_heavy_circuit(std::uint64_t seed, std::uint64_t n) {
  // A fixed seed per call makes each circuit reproducible, so a failing seed can be rerun.
  std::mt19937_64 rng(seed);
  QuantumDAG d(n, 0);
  std::uniform_real_distribution<double> angle(-3.1, 3.1);
  auto pick = [&](std::uint64_t bound) { return rng() % bound; };
  // Six layers, each a one-qubit layer on 1 to n random qubits followed by a long stretch of
  // mostly diagonal ops.
  for (int layer = 0; layer < 6; ++layer) {
    for (std::uint64_t q : testing::random_qubits(rng, n, 1 + pick(n))) {
      d.add_op(pick(2) ? OpType(OpKind::H) : angle_op(OpKind::Rx, angle(rng)), {q});
    }
    // The stretch length is 3 + (0..19), i.e. 3 to 22 ops.
    const int run = 3 + static_cast<int>(pick(20));
    for (int k = 0; k < run; ++k) {
      const auto q = testing::random_qubits(rng, n, 3);
      // Cases 0 to 5 add diagonals, 6 adds a CNOT-P-CNOT sandwich, and 7 adds a random one-qubit
      // unitary that ends a diagonal run.
      switch (pick(8)) {
        case 0: d.add_op(angle_op(OpKind::CP, angle(rng)), {q[0], q[1]}); break;
        case 1: d.add_op(angle_op(OpKind::Rzz, angle(rng)), {q[0], q[1]}); break;
        case 2: d.add_op(angle_op(OpKind::CRz, angle(rng)), {q[0], q[1]}); break;
        case 3: d.add_op(OpKind::CZ, {q[0], q[1]}); break;
        case 4: d.add_op(pick(2) ? OpType(OpKind::T) : OpType(OpKind::Sdg), {q[0]}); break;
        case 5: d.add_op(angle_op(OpKind::Rz, angle(rng)), {q[0]}); break;
        case 6:
          d.add_op(OpKind::CNOT, {q[0], q[1]});
          // The phase goes either on the CNOT target or on the third qubit, which the two CNOTs do
          // not touch.
          d.add_op(angle_op(OpKind::P, angle(rng)), {pick(2) ? q[1] : q[2]});
          d.add_op(OpKind::CNOT, {q[0], q[1]});
          break;
        default:
          d.add_op(OpType::unitary(testing::random_unitary(rng, 2)), {q[0]});
          break;
      }
    }
  }
  // The closing QFT uses at most the first five qubits, keeping its phase ladders short for n = 9.
  qft(d, std::min<std::uint64_t>(n, 5));
  return d;
}

// 3 fuse widths x 2 fold settings x 3 merge lengths x 2 table settings = 36 settings; an unset
// optional leaves that variable unset, and the grid is built once in a function-local static.
const std::vector<Env>& rewrite_grid() {
  static const std::vector<Env> grid = [] {
    std::vector<Env> g;
    const std::optional<std::string> unset;
    for (const char* fuse : {"0", "3", "6"}) {
      for (const auto& fold : {unset, std::optional<std::string>("0")}) {
        for (const auto& merge : {unset, std::optional<std::string>("2"), std::optional<std::string>("6")}) {
          for (const auto& table : {unset, std::optional<std::string>("0")}) {
            g.push_back(
                {{"KQ_FUSE_K", fuse}, {"KQ_FOLD", fold}, {"KQ_MERGE_MIN_RUN", merge}, {"KQ_PHASE_TABLE", table}});
          }
        }
      }
    }
    return g;
  }();
  return grid;
}

TEST(PlanRewrites, PhaseHeavyCircuitsMatchDenseReference) {
  std::size_t phase_steps = 0, stages = 0;
  // Three circuit sizes, 4, 6 and 9 qubits, each with its own seed.
  for (const auto& [seed, n] : {std::pair<std::uint64_t, std::uint64_t>{2201, 4}, {2202, 6}, {2203, 9}}) {
    const QuantumDAG dag = phase_heavy_circuit(seed, n);
    // The dense reference is computed once per circuit and shared by all 36 settings.
    const std::vector<cd> want = testing::reference_simulate(dag);
    for (std::size_t s = 0; s < rewrite_grid().size(); ++s) {
      auto env = planner_env(rewrite_grid()[s]);
      // The plan is built here only to count what the rewrites produced; the run below plans again
      // under the same settings.
      const plan::ExecutionPlan plan = plan::ExecutionPlan::build(dag);
      for (const plan::PlanStep& step : plan.steps) {
        // The bool adds 0 or 1, counting Phase steps.
        phase_steps += step.kind() == plan::StepKind::Phase;
        // Folded diagonals show up as the pre and post stages of fused steps.
        if (const auto* f = std::get_if<plan::FusedStep>(&step.payload)) stages += f->pre.size() + f->post.size();
      }
      auto got = simulate_statevector(dag);
      ASSERT_TRUE(got.has_value());
      EXPECT_LT(testing::max_diff(*got, want), 1e-10) << "seed " << seed << " settings " << s;
    }
  }
  // The grid exercised both rewrites.
  EXPECT_GT(phase_steps, 20u);
  // Both counts are summed over every seed and setting, so a single grid point that never folds or
  // merges does not fail this check.
  EXPECT_GT(stages, 20u);
}

TEST(PlanRewrites, ParallelPhaseStepsAgreeWithSerialAndReference) {
  // n = 16: Phase steps run per chunk, each walk starting from its own base, so serial and
  // parallel runs agree to rounding (not bit for bit); everything else is unchanged.
  const QuantumDAG dag = phase_heavy_circuit(2216, 16);
  const std::vector<cd> want = testing::reference_simulate(dag);
  // Three settings, each with merging on: short and medium minimum runs, one with fusion and one
  // with the phase table off.
  for (const Env& settings : {Env{{"KQ_MERGE_MIN_RUN", "2"}}, Env{{"KQ_MERGE_MIN_RUN", "3"}, {"KQ_FUSE_K", "4"}},
                              Env{{"KQ_MERGE_MIN_RUN", "2"}, {"KQ_PHASE_TABLE", "0"}}}) {
    auto env = planner_env(settings);
    std::size_t phase_steps = 0;
    // Requiring at least one Phase step keeps the serial-parallel comparison from passing on a
    // plan without any.
    for (const plan::PlanStep& step : plan::ExecutionPlan::build(dag).steps) phase_steps += step.kind() == plan::StepKind::Phase;
    EXPECT_GT(phase_steps, 0u);
    std::optional<StateVector> serial, parallel;
    {
      // Each pool size lives only in its own block, so each run sees exactly one worker count.
      ScopedWorkers pool(1);
      auto r = simulate_statevector(dag);
      ASSERT_TRUE(r.has_value());
      serial = std::move(*r);
    }
    {
      ScopedWorkers pool(4);
      auto r = simulate_statevector(dag);
      ASSERT_TRUE(r.has_value());
      parallel = std::move(*r);
    }
    // Serial and parallel are held to 1e-12, tighter than the 1e-10 against the reference.
    EXPECT_LT(testing::max_diff(*serial, *parallel), 1e-12);
    EXPECT_LT(testing::max_diff(*parallel, want), 1e-10);
  }
}

}  // namespace
}  // namespace kq::sv
