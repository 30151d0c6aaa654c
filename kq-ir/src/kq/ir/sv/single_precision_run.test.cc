// Whole single-precision runs: random circuits against the double-precision engine under many planner
// settings, serial against parallel, the scratch buffer's life, the size limits and the
// KQ_F32 switch (in fresh processes).
#include "kq/ir/sv/single_precision_run.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/sv/single_precision.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/fresh_process.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/perm_scratch.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using kq::testing::clean_env;
using kq::testing::perm_circuit;
using kq::testing::ScopedEnv;
using kq::testing::ScopedWorkers;
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;
using cd = std::complex<double>;

StateVector32 run(const QuantumDAG& dag) { return kq::testing::expect_value(simulate_f32(dag)); }

sv::StateVector run_double(const QuantumDAG& dag) { return kq::testing::expect_value(sv::simulate_statevector(dag)); }

// Planner settings that move the plan between its step kinds: fusion widths, no Perm steps,
// gathered or scattered Perm steps, folding off, Phase steps from short diagonal runs.
const std::vector<Env>& setting_grid() {
  static const std::vector<Env> grid{
      {},
      {{"KQ_FUSE_K", "2"}},
      {{"KQ_FUSE_K", "5"}, {"KQ_PERM_SWEEP", "0"}},
      {{"KQ_FUSE_K", "10"}, {"KQ_PERM", "0"}},
      {{"KQ_FUSE_K", "4"}, {"KQ_FOLD", "0"}, {"KQ_PERM_PF", "1"}},
      {{"KQ_MERGE_MIN_RUN", "2"}},
      {{"KQ_FUSE_K", "4"}, {"KQ_MERGE_MIN_RUN", "2"}, {"KQ_PHASE_TABLE", "0"}},
      {{"KQ_FUSE_K", "3"}, {"KQ_FOLD", "0"}, {"KQ_MERGE_MIN_RUN", "3"}},
  };
  return grid;
}

// Single and double precision run the same plan; the single-precision amplitudes stay within
// single-precision tolerance of the double ones.
TEST(SinglePrecisionRun, RandomCircuitsMatchTheDoubleEngine) {
  auto env = clean_env();
  const std::pair<std::uint64_t, std::uint64_t> circuits[] = {{701, 3}, {702, 5}, {703, 7}, {704, 9}, {705, 11}};
  for (const auto& [seed, n] : circuits) {
    const QuantumDAG dag = kq::testing::random_circuit(seed, n, 60);
    for (std::size_t s = 0; s < setting_grid().size(); ++s) {
      ScopedEnv settings;
      for (const auto& [name, value] : setting_grid()[s]) settings.set(name, value);
      const sv::StateVector want = run_double(dag);
      const StateVector32 got = run(dag);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_LT(kq::testing::max_diff(got, want), 2e-6) << "seed " << seed << " settings " << s;
    }
  }
}

// The kernel paths are process-wide decisions: portable kernels, and the version-2 AVX2
// pair kernels, each in a fresh process, still agree with the double engine.
TEST(SinglePrecisionRun, EveryKernelPathInFreshProcesses) {
  for (const test::EnvList& env : {test::EnvList{{"KQ_NO_SIMD", "1"}}, test::EnvList{{"KQ_PAIR_V2_F32", "1"}}}) {
    test::expect_in_fresh_process(env, [] {
      auto settings = clean_env();
      ScopedEnv merge{{"KQ_MERGE_MIN_RUN", "2"}, {"KQ_FUSE_K", "4"}};
      std::string errors;
      for (std::uint64_t seed : {741U, 742U}) {
        const QuantumDAG dag = kq::testing::random_circuit(seed, 9, 60);
        auto got = simulate_f32(dag);
        auto want = sv::simulate_statevector(dag);
        if (!got || !want || kq::testing::max_diff(*got, *want) > 2e-6) errors += fmt::format("seed {}; ", seed);
      }
      return errors;
    });
  }
}

// Every kind of step, Phase and folded Fused steps included, appears in these plans, and
// single precision executes each plan with narrowed coefficients.
TEST(SinglePrecisionRun, PlansHoldEveryStepKind) {
  auto env = clean_env();
  ScopedEnv settings{{"KQ_FUSE_K", "4"}, {"KQ_MERGE_MIN_RUN", "2"}};
  std::array<int, 6> seen{};
  for (std::uint64_t seed : {701U, 702U, 703U, 704U, 705U}) {
    const plan::ExecutionPlan plan = plan::ExecutionPlan::build(kq::testing::random_circuit(seed, 9, 60));
    for (const plan::PlanStep& step : plan.steps) ++seen[static_cast<int>(step.kind())];
  }
  for (int k = 0; k < 6; ++k) EXPECT_GT(seen[k], 0) << plan::step_kind_word(static_cast<plan::StepKind>(k));
}

// Single precision computes in single precision: its result is not the rounded double result.
TEST(SinglePrecisionRun, ComputesInSinglePrecision) {
  auto env = clean_env();
  const QuantumDAG dag = kq::testing::random_circuit(711, 8, 80);
  const StateVector32 got = run(dag);
  const sv::StateVector want = run_double(dag);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != narrow(want[i]);
  EXPECT_GT(differ, got.size() / 4);
}

// n = 16 is the smallest parallel run. Without Phase steps (whose chunks start their own
// walks) the parallel run gives the serial result bit for bit, for one and four workers.
TEST(SinglePrecisionRun, SerialAndParallelRunsAreBitIdentical) {
  auto env = clean_env();
  ScopedEnv no_merge{{"KQ_MERGE_MIN_RUN", "1000000"}};
  for (const char* fuse : {"0", "4", "10"}) {
    ScopedEnv settings{{"KQ_FUSE_K", fuse}};
    const QuantumDAG dag = kq::testing::random_circuit(721, 16, 30);
    const plan::ExecutionPlan plan = plan::ExecutionPlan::build(dag);
    StateVector32 reference;
    for (int workers : {1, 4}) {
      ScopedWorkers pool(workers);
      for (bool parallel : {false, true}) {
        StateVector32 state = zero_filled_state32(std::size_t{1} << 16, false);
        state[0] = c32(1, 0);
        execute_plan(plan, state, 16, parallel);
        if (reference.empty()) {
          reference = state;
        } else {
          EXPECT_TRUE(test::same_bits(state, reference))
              << "fuse " << fuse << " workers " << workers << " parallel " << parallel;
        }
      }
    }
  }
}

TEST(SinglePrecisionRun, EdgeSizes) {
  auto env = clean_env();
  const StateVector32 zero = run(QuantumDAG(0, 0));
  ASSERT_EQ(zero.size(), 1U);
  EXPECT_EQ(zero[0], c32(1, 0));
  for (std::uint64_t n : {60U, 63U, 64U, 100U}) {
    QuantumDAG dag(n, 0);
    dag.add_op(OpKind::H, {n - 1});
    EXPECT_EQ(test::stop_message([&] { (void)simulate_f32(dag); }), "capacity overflow") << n << " qubits";
  }
  // 59 qubits pass the size test and meet the memory guard.
  const std::uint64_t available = available_memory_bytes();
  if (available == 0 || available >= (std::uint64_t{1} << 62)) GTEST_SKIP() << "available memory " << available;
  auto r = simulate_f32(QuantumDAG(59, 0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Memory);
}

TEST(SinglePrecisionRun, RefusesCircuitsThatNeedShotRuns) {
  QuantumDAG dag(2, 2);
  dag.add_measure(0, 0);
  dag.add_op(OpKind::X, {0});
  auto r = simulate_statevector_f32(dag);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Value);
}

TEST(SinglePrecisionRun, NeverPrintsThePlan) {
  auto env = clean_env();
  ScopedEnv dump{{"KQ_PLAN_DUMP", "1"}};
  QuantumDAG dag(2, 0);
  dag.add_op(OpKind::CZ, {0, 1});
  ::testing::internal::CaptureStderr();
  run(dag);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Single precision keeps its spare list per thread, apart from the double engine's.
TEST(SinglePrecisionRun, ScratchBufferIsReusedAndKeptApart) {
  auto env = clean_env();
  const StateVector32 a = run(perm_circuit(10, 1));
  const sv::PermScratchView kept = single_scratch_view();
  EXPECT_EQ(kept.length, 1024U);
  // A double run in between neither uses nor disturbs the single-precision list.
  const sv::PermScratchView double_before = sv::perm_scratch_view();
  run_double(perm_circuit(10, 1));
  EXPECT_EQ(single_scratch_view().data, kept.data);
  const sv::PermScratchView double_after = sv::perm_scratch_view();
  EXPECT_EQ(double_after.length, 1024U);
  EXPECT_NE(double_after.data, kept.data);
  const StateVector32 b = run(perm_circuit(10, 1));
  EXPECT_EQ(static_cast<const void*>(b.data()), kept.data);  // no new scratch list
  EXPECT_TRUE(test::same_bits(a, b));
  EXPECT_EQ(sv::perm_scratch_view().data, double_after.data);
  (void)double_before;

  // A smaller run with an odd number of Perm steps returns the longer cached list's storage
  // with exactly 2^n amplitudes.
  const StateVector32 c = run(perm_circuit(9, 3));
  EXPECT_EQ(c.size(), 512U);
  EXPECT_LT(kq::testing::max_diff(c, kq::testing::reference_simulate(perm_circuit(9, 3))), 1e-6);
}

// Hand-made steps the planner rarely emits in small circuits: Fused steps with and without
// folded stages, run serially and in parallel (n = 16) against the double engine's
// execution of the same plan.
TEST(SinglePrecisionRun, FusedStepsMatchTheDoubleEngine) {
  auto env = clean_env();
  ScopedWorkers pool(4);
  const std::uint64_t n = 16;
  std::mt19937_64 rng(0xf32f0001);
  plan::ExecutionPlan plan;
  const QuantumDAG dag = kq::testing::random_circuit(731, n, 10);
  plan = plan::ExecutionPlan::build(dag);
  for (const std::vector<std::uint64_t>& qubits :
       {std::vector<std::uint64_t>{0, 3}, {1, 2, 3}, {2, 9, 15}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
    for (int stages : {0, 1, 3}) {
      plan::FusedStep f;
      f.width = static_cast<std::uint8_t>(qubits.size());
      std::copy(qubits.begin(), qubits.end(), f.qubit_slots.begin());
      for (std::size_t i = 0; i < qubits.size(); ++i) {
        const Matrix u = kq::testing::random_unitary(rng, 2);
        f.matrices.insert(f.matrices.end(), {u(0, 0), u(0, 1), u(1, 0), u(1, 1)});
      }
      for (int s = 0; s < stages; ++s) {
        FoldedDiag d{{std::polar(1.0, 0.3 * s), std::polar(1.0, 1.1), std::polar(1.0, -0.7), std::polar(1.0, 2.0 + s)},
                     static_cast<std::uint8_t>(s % qubits.size()), static_cast<std::uint8_t>((s + 1) % qubits.size())};
        (s % 2 ? f.post : f.pre).push_back(d);
      }
      plan.steps.push_back(plan::PlanStep{f});
    }
  }
  sv::StateVector want = sv::zero_filled_state(std::size_t{1} << n, false);
  want[0] = 1;
  sv::execute_plan(plan, want, n, false);
  StateVector32 reference;
  for (bool parallel : {false, true}) {
    StateVector32 got = zero_filled_state32(std::size_t{1} << n, false);
    got[0] = c32(1, 0);
    execute_plan(plan, got, n, parallel);
    EXPECT_LT(kq::testing::max_diff(got, want), 2e-5) << parallel;
    if (reference.empty()) {
      reference = got;
    } else {
      EXPECT_TRUE(test::same_bits(got, reference));
    }
  }
}

// KQ_F32 is read once per process: exactly "1" requests single precision; the first answer holds.
TEST(SinglePrecisionSwitch, KqF32IsExactlyOneAndCachedInFreshProcesses) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true}, {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"1 ", false}, {" 1", false},
      {"01", false}, {"\xff", false}};
  for (const auto& [value, want] : cases) {
    test::expect_in_fresh_process({}, [&] {
      if (value) {
        setenv("KQ_F32", value->c_str(), 1);
      } else {
        unsetenv("KQ_F32");
      }
      std::string errors;
      if (f32_requested() != want) errors += "first answer for '" + value.value_or("<unset>") + "'; ";
      setenv("KQ_F32", want ? "0" : "1", 1);
      if (f32_requested() != want) errors += "answer changed; ";
      return errors;
    });
  }
}

}  // namespace
}  // namespace kq::sv
