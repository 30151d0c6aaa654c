// Whole runs: random circuits of every gate kind against the dense reference under many
// setting combinations and worker counts; serial against parallel, bit for bit, on mixed
// circuits and on Fused steps at every block position; the run's edges and refusals.
#include <gtest/gtest.h>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/kernels/fresh_process.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/perm_scratch.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::clean_env;
using testing::perm_circuit;
using testing::ScopedEnv;
using testing::ScopedWorkers;
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

using test::same_bits;

StateVector run(const QuantumDAG& dag) { return testing::expect_value(simulate_statevector(dag)); }

// Every combination of the planner's and the executors' switches, plus a few numeric
// settings that move the fused and permutation paths to their edges.
const std::vector<Env>& setting_grid() {
  static const std::vector<Env> grid = [] {
    std::vector<Env> g;
    const std::optional<std::string> unset;
    for (const auto& fuse : {unset, std::optional<std::string>("2"), std::optional<std::string>("5"),
                             std::optional<std::string>("10")}) {
      for (const auto& perm : {unset, std::optional<std::string>("0")}) {
        for (const auto& sweep : {unset, std::optional<std::string>("0")}) {
          g.push_back({{"KQ_FUSE_K", fuse}, {"KQ_PERM", perm}, {"KQ_PERM_SWEEP", sweep}});
        }
      }
    }
    g.push_back({{"KQ_FUSE_K", "3"}});
    g.push_back({{"KQ_FUSE_K", "6"}, {"KQ_PERM_PF", "1"}});
    g.push_back({{"KQ_FUSE_K", "8"}, {"KQ_PERM_PF", "100000"}});
    // Folding off, and phase merging of the shortest runs with and without the tables.
    g.push_back({{"KQ_FUSE_K", "4"}, {"KQ_FOLD", "0"}});
    g.push_back({{"KQ_MERGE_MIN_RUN", "2"}});
    g.push_back({{"KQ_FUSE_K", "4"}, {"KQ_MERGE_MIN_RUN", "2"}});
    g.push_back({{"KQ_FUSE_K", "3"}, {"KQ_FOLD", "0"}, {"KQ_MERGE_MIN_RUN", "3"}, {"KQ_PHASE_TABLE", "0"}});
    return g;
  }();
  return grid;
}

// Runs random circuits under every setting combination, with one and four workers, serial
// and forced-parallel, and through the driver; returns a description of each mismatch.
std::string reference_mismatches() {
  auto env = clean_env();
  std::string errors;
  const std::pair<std::uint64_t, std::uint64_t> circuits[] = {{501, 3}, {502, 5}, {503, 7}, {504, 8}};
  for (const auto& [seed, n] : circuits) {
    const QuantumDAG dag = testing::random_circuit(seed, n, 40);
    const std::vector<cd> want = testing::reference_simulate(dag);
    for (std::size_t s = 0; s < setting_grid().size(); ++s) {
      ScopedEnv settings;
      for (const auto& [name, value] : setting_grid()[s]) settings.set(name, value);
      const plan::ExecutionPlan plan = plan::ExecutionPlan::build(dag);
      for (int workers : {1, 4}) {
        ScopedWorkers pool(workers);
        for (bool parallel : {false, true}) {
          StateVector state = zero_filled_state(std::size_t{1} << n, false);
          state[0] = 1;
          execute_plan(plan, state, n, parallel);
          if (testing::max_diff(state, want) > 1e-10) {
            errors += fmt::format("seed {} settings {} workers {} parallel {}\n", seed, s, workers, parallel);
          }
        }
      }
      auto run = simulate_statevector(dag);
      if (!run || testing::max_diff(*run, want) > 1e-10) errors += fmt::format("seed {} settings {} run\n", seed, s);
    }
  }
  return errors;
}

TEST(StatevectorRun, RandomCircuitsMatchDenseReference) { EXPECT_EQ(reference_mismatches(), ""); }

// Runs n = 16 circuits (the smallest parallel runs) with one and four workers and returns a
// description of every pair of runs that differ in any bit.
std::string serial_parallel_mismatches() {
  auto env = clean_env();
  std::string errors;
  const QuantumDAG dag = testing::random_circuit(1601, 16, 30);
  const Env settings_list[] = {Env{}, Env{{"KQ_FUSE_K", "4"}}, Env{{"KQ_FUSE_K", "6"}},
                               Env{{"KQ_FUSE_K", "3"}, {"KQ_PERM_SWEEP", "0"}}};
  for (std::size_t i = 0; i < std::size(settings_list); ++i) {
    ScopedEnv s;
    for (const auto& [name, value] : settings_list[i]) s.set(name, value);
    StateVector serial, parallel;
    {
      ScopedWorkers pool(1);
      serial = run(dag);
    }
    {
      ScopedWorkers pool(4);
      parallel = run(dag);
    }
    if (!same_bits(serial, parallel)) errors += fmt::format("settings {}\n", i);
  }
  return errors;
}

// Fold-free Fused steps on consecutive low, consecutive high and scattered qubits, with one
// and four workers: both must match the dense reference and round alike.
std::string fused_step_mismatches() {
  auto env = clean_env();
  ScopedEnv fuse{{"KQ_FUSE_K", "4"}};
  std::string errors;
  std::mt19937_64 rng(1701);
  QuantumDAG dag(16, 0);
  for (int layer = 0; layer < 6; ++layer) {
    const std::size_t count = layer % 2 == 0 ? 16 : 7;
    for (std::uint64_t q : testing::random_qubits(rng, 16, count)) {
      dag.add_op(OpType::unitary(testing::random_unitary(rng, 2)), {q});
    }
    dag.add_op(OpType(OpKind::CRx, {ParamExpr::constant(0.3 + layer)}), {layer % 16u, 15u - layer});
  }
  StateVector first;
  for (int workers : {1, 4}) {
    ScopedWorkers pool(workers);
    StateVector got = run(dag);
    if (first.empty()) {
      first = std::move(got);
      if (testing::max_diff(first, testing::reference_simulate(dag)) > 1e-10) errors += "reference\n";
    } else if (!same_bits(first, got)) {
      errors += fmt::format("workers {}\n", workers);
    }
  }
  return errors;
}

TEST(StatevectorRun, SerialAndParallelRunsAreBitIdentical) { EXPECT_EQ(serial_parallel_mismatches(), ""); }

TEST(StatevectorRun, FusedStepsAreBitIdenticalAcrossWorkers) { EXPECT_EQ(fused_step_mismatches(), ""); }

// The kernel choices are cached per process: each kernel family runs in a fresh process.
TEST(StatevectorRun, EveryKernelPath) {
  const kq::test::EnvList paths[] = {
      {{"KQ_NO_SIMD", "1"}},
      {{"KQ_PAIR_MIN", "0"}, {"KQ_SCALE_MIN", "0"}},
      {{"KQ_PAIR_V2", "1"}, {"KQ_PAIR_MIN", "0"}, {"KQ_SCALE_MIN", "0"}},
  };
  for (const auto& path : paths) {
    kq::test::expect_in_fresh_process(
        path, [] { return reference_mismatches() + serial_parallel_mismatches() + fused_step_mismatches(); });
  }
}

TEST(StatevectorRun, ParallelRuleDecidesHowPhaseStepsWalk) {
  // A Phase step walks the whole state in a serial run and each chunk from its own base in
  // a parallel one, so the last bits tell which form a run took: parallel only from 16
  // qubits and with at least two workers.
  auto env = clean_env();
  ScopedEnv merge{{"KQ_MERGE_MIN_RUN", "2"}};
  struct Case {
    std::uint64_t n;
    int workers;
    bool parallel;
  };
  const Case cases[] = {{15, 4, false}, {16, 1, false}, {16, 4, true}};
  for (const Case& c : cases) {
    std::mt19937_64 rng(1500 + c.n);
    QuantumDAG dag(c.n, 0);
    for (std::uint64_t q = 0; q < c.n; ++q) dag.add_op(OpKind::H, {q});
    for (int k = 0; k < 60; ++k) {
      const auto q = testing::random_qubits(rng, c.n, 2);
      dag.add_op(OpType(OpKind::CP, {ParamExpr::constant(0.1 * k + 0.05)}), {q[0], q[1]});
      dag.add_op(OpType(OpKind::Rz, {ParamExpr::constant(0.3 - 0.07 * k)}), {q[1]});
    }
    ScopedWorkers pool(c.workers);
    const plan::ExecutionPlan plan = plan::ExecutionPlan::build(dag);
    ASSERT_EQ(plan.steps.back().kind(), plan::StepKind::Phase);
    StateVector forms[2];
    for (bool parallel : {false, true}) {
      forms[parallel] = zero_filled_state(std::uint64_t{1} << c.n, false);
      forms[parallel][0] = 1;
      execute_plan(plan, forms[parallel], c.n, parallel);
    }
    ASSERT_FALSE(same_bits(forms[0], forms[1])) << c.n;  // the two walks round apart
    EXPECT_TRUE(same_bits(run(dag), forms[c.parallel])) << "n " << c.n << " workers " << c.workers;
  }
}

TEST(StatevectorRun, EdgeSizes) {
  auto env = clean_env();
  const StateVector zero = run(QuantumDAG(0, 0));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0], cd(1.0, 0.0));

  QuantumDAG empty(3, 0);
  const StateVector ground = run(empty);
  ASSERT_EQ(ground.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(ground[i], cd(i == 0 ? 1.0 : 0.0, 0.0));

  // The size test comes first: a circuit the run would refuse stops the same way.
  for (std::uint64_t n : {59u, 60u, 63u, 64u, 100u}) {
    for (bool refused : {false, true}) {
      QuantumDAG dag(n, 1);
      if (refused) {
        const std::uint64_t q[] = {n - 1};
        dag.add_gate_cond(OpKind::X, q, 0, 1);
      }
      EXPECT_EQ(test::stop_message([&] { (void)simulate_statevector(dag); }), "capacity overflow") << n;
    }
  }
}

TEST(StatevectorRun, UnboundParameterStopsTheRun) {
  auto env = clean_env();
  QuantumDAG dag(2, 0);
  dag.add_op(OpType(OpKind::Rx, {ParamExpr::variable("theta", 1)}), {1});
  EXPECT_EQ(test::stop_message([&] { (void)simulate_statevector(dag); }),
            "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");
}

TEST(StatevectorRun, OversizedStateIsRefusedBeforeAllocating) {
  const std::uint64_t available = available_memory_bytes();
  if (available == 0 || available >= (std::uint64_t{1} << 44)) GTEST_SKIP() << "available memory " << available;
  auto r = simulate_statevector(QuantumDAG(40, 0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Memory);
  EXPECT_NE(r.error().message.find("40"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("17592186044416"), std::string::npos) << r.error().message;
}

TEST(StatevectorRun, PlanDumpOnlyWhenPresent) {
  auto env = clean_env();
  QuantumDAG dag(2, 0);
  dag.add_op(OpKind::CZ, {0, 1});
  for (const auto& [value, printed] : {std::pair<std::optional<std::string>, bool>{std::nullopt, false},
                                       {"", true}, {"0", true}}) {
    ScopedEnv s{{"KQ_PLAN_DUMP", value}};
    ::testing::internal::CaptureStderr();
    run(dag);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, printed ? "[kq-plan] n=2 total=1 gate=0 diag1=0 diag2=1 phase=0 fused=0 [] perm=0 []\n"
                             "[kq-trace] D2(0,1) \n"
                           : "");
  }
}

TEST(StatevectorRun, PermScratchIsReusedBetweenRuns) {
  auto env = clean_env();
  // One Perm step: the returned vector is the run's second list, the first one is kept.
  const StateVector a = run(perm_circuit(10, 1));
  const PermScratchView kept = perm_scratch_view();
  EXPECT_EQ(kept.length, 1024u);
  const StateVector b = run(perm_circuit(10, 1));
  EXPECT_EQ(static_cast<const void*>(b.data()), kept.data);  // no new scratch list
  EXPECT_TRUE(same_bits(a, b));

  // A smaller run takes the longer cached list and still returns exactly 2^n amplitudes.
  const StateVector c = run(perm_circuit(9, 3));
  EXPECT_EQ(c.size(), 512u);
  EXPECT_LT(testing::max_diff(c, testing::reference_simulate(perm_circuit(9, 3))), 1e-12);
}

TEST(StatevectorRun, DeviceSelection) {
  auto env = clean_env();
  QuantumDAG dag(1, 0);
  dag.add_op(OpKind::X, {0});
  auto cpu = simulate_on_device(dag, "cpu");
  ASSERT_TRUE(cpu.has_value());
  EXPECT_EQ((*cpu)[1], cd(1.0, 0.0));

  auto gpu = simulate_on_device(dag, "gpu");
  ASSERT_FALSE(gpu.has_value());
  EXPECT_EQ(gpu.error().kind, ErrorKind::Runtime);
  EXPECT_EQ(gpu.error().message.rfind("GPU support not compiled.", 0), 0u);
  for (const char* name : {"CPU", " cpu", "tpu", ""}) {
    auto other = simulate_on_device(dag, name);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().message, fmt::format("Unknown device '{}'. Use 'cpu' or 'gpu'.", name));
  }
}

}  // namespace
}  // namespace kq::sv
