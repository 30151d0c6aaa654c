// Phase merging: which steps move and which runs merge (worked lists in a compact notation),
// the run-length setting and its worker-dependent default, and the merged coefficients
// checked against the product of the merged factors on every basis state.
#include "kq/ir/plan/phase_merging.h"

#include <numbers>
#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kq/ir/circuit/dag_node.h"
#include "kq/ir/plan/plan_testing.test.h"

namespace kq::plan {
namespace {

using testing::cd;
using testing::ScopedEnv;

// The imaginary unit. As d1's default second phase it makes diag(1, i), which has unit modulus, so
// runs of default d1 steps can merge.
const cd kI(0, 1);

// A gate table of one-qubit H gates on qubits 0..7 (entry q acts on qubit q) and a CNOT(0, 1).
struct Table {
  // Kept apart from `gates` because each PlanGate holds a pointer into this vector.
  std::vector<DagNode> nodes;
  std::vector<PlanGate> gates;
  Table() {
    for (std::uint64_t q = 0; q < 8; ++q) nodes.emplace_back(OpKind::H, std::vector<std::uint64_t>{q});
    nodes.emplace_back(OpKind::CNOT, std::vector<std::uint64_t>{0, 1});
    // Pointers are taken only after all nine nodes are emplaced. An emplace after this loop could
    // reallocate `nodes` and leave every `gates[k].node` dangling.
    for (const DagNode& d : nodes) gates.push_back({&d, d.op.matrix()});
  }
};

// Entries 0 to 7 are H on the qubit of the same number, and entry 8 is the CNOT on (0, 1), so g(8)
// touches two qubits.
PlanStep g(std::size_t entry) { return {GateStep{entry}}; }
PlanStep d1(std::uint64_t q, cd p0 = 1, cd p1 = kI) { return {Diag1Step{{p0, p1}, q}}; }
// The default phases diag(1, 1, 1, -1) are a CZ-like factor on (a, b), all of unit modulus.
PlanStep d2(std::uint64_t a, std::uint64_t b, std::array<cd, 4> p = {1, 1, 1, -1}) { return {Diag2Step{p, {a, b}}}; }
PlanStep fused(std::uint64_t a, std::uint64_t b) {
  FusedStep f;
  f.width = 2;
  f.qubit_slots[0] = a, f.qubit_slots[1] = b;
  // Two 2×2 matrices of 0.5, one per slot. The notation prints only the block's qubits, so their
  // values do not matter here.
  f.matrices.assign(8, cd(0.5, 0));
  return {std::move(f)};
}

// Renders a step list as space-separated tokens: G and F with their qubit lists, D1(q), D2(a,b),
// PR for a Phase step and P for a Perm step. An expected string therefore fixes both the kinds and
// their order.
std::string notation(const std::vector<PlanStep>& steps, const Table& t) {
  std::vector<std::string> out;
  for (const PlanStep& s : steps) {
    switch (s.kind()) {
      case StepKind::Gate:
        out.push_back(fmt::format("G{}", s.qubits(t.gates, 8)));
        break;
      case StepKind::Diag1:
        out.push_back(fmt::format("D1({})", std::get<Diag1Step>(s.payload).qubit));
        break;
      case StepKind::Diag2:
        out.push_back(fmt::format("D2({},{})", s.qubits(t.gates, 8)[0], s.qubits(t.gates, 8)[1]));
        break;
      case StepKind::Phase:
        out.push_back("PR");
        break;
      case StepKind::Fused:
        out.push_back(fmt::format("F{}", s.qubits(t.gates, 8)));
        break;
      case StepKind::Perm:
        out.push_back("P");
        break;
    }
  }
  return fmt::format("{}", fmt::join(out, " "));
}

TEST(PhaseMerging, MovesAndFlushes) {
  const Table t;
  struct Case {
    const char* name;
    const char* min_run;
    // A captureless lambda converts to this pointer. Each call builds a fresh list, which
    // merge_phase_runs then takes by value.
    std::vector<PlanStep> (*steps)();
    const char* expected;
  };
  const Case cases[] = {
      {"gate on another qubit moves ahead", "2", [] { return std::vector<PlanStep>{d1(0), g(1), d1(0)}; }, "G[1] PR"},
      {"gate on a held qubit flushes first", "2", [] { return std::vector<PlanStep>{d1(0), g(0), d1(0)}; },
       "D1(0) G[0] D1(0)"},
      {"a Diag2 holds both its qubits", "2", [] { return std::vector<PlanStep>{d2(0, 3), d1(5), g(3), d1(1)}; },
       "PR G[3] D1(1)"},
      {"blocks move ahead, the run merges at the end", "2",
       [] { return std::vector<PlanStep>{d2(0, 1), d1(2), fused(3, 4), d1(0)}; }, "F[3, 4] PR"},
      {"a block on a held qubit flushes", "2", [] { return std::vector<PlanStep>{d1(2), d1(3), fused(3, 4), d1(0)}; },
       "PR F[3, 4] D1(0)"},
      {"a CNOT gate counts its qubits in order", "2",
       [] { return std::vector<PlanStep>{d1(1), d1(1), g(8), d1(2), d1(3)}; }, "PR G[0, 1] PR"},
      {"short runs stay as they were", "3", [] { return std::vector<PlanStep>{d1(0), d1(1), g(0), d1(2)}; },
       "D1(0) D1(1) G[0] D1(2)"},
      {"one non-phase factor keeps the whole run", "2",
       [] { return std::vector<PlanStep>{d1(0), d1(1, 1, cd(2, 0)), d1(2), d2(0, 2)}; }, "D1(0) D1(1) D1(2) D2(0,2)"},
      {"a Diag2 factor off the unit circle too", "2",
       [] { return std::vector<PlanStep>{d1(0), d2(0, 2, {1, 1, 1, cd(1.0 + 2e-9, 0)})}; }, "D1(0) D2(0,2)"},
      {"within 1e-9 of unit modulus merges", "2",
       [] { return std::vector<PlanStep>{d1(0), d2(0, 2, {1, 1, 1, cd(1.0 + 5e-10, 0)})}; }, "PR"},
      {"no diagonal steps", "2", [] { return std::vector<PlanStep>{g(0), fused(1, 2)}; }, "G[0] F[1, 2]"},
  };
  // Trace of the Diag2 case with min run 2: D2(0,3) and D1(5) are held, marking qubits 0, 3 and 5.
  // G[3] touches a marked qubit, so the two-step run flushes as PR ahead of it. D1(1) is then held
  // alone, and at the end its run of 1 is below 2, so it stays D1(1).
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_MERGE_MIN_RUN", c.min_run}};
    // n is 8 to match the table, so the CNOT's qubits 0 and 1 and the blocks' qubits 3 and 4 are
    // in range.
    EXPECT_EQ(notation(merge_phase_runs(c.steps(), t.gates, 8), t), c.expected) << c.name;
  }
}

TEST(PhaseMerging, MinRunSetting) {
  // Expected result for inputs that do not parse: the default for 10 qubits with one worker, which
  // is 32.
  const std::uint64_t fallback = default_merge_min_run(10, 1);
  const std::pair<const char*, std::uint64_t> cases[] = {
      {" 5 ", 5}, {"+5", 5}, {"\t7\n", 7}, {"3", 3}, {"40", 40}, {"0", 2}, {"1", 2}, {"2", 2},
      {"-1", fallback}, {"5a", fallback}, {"", fallback}, {"++5", fallback}, {"99999999999999999999", fallback}};
  // Spaces, tabs, a newline and one leading '+' are accepted, and 0, 1 and 2 all give 2. A minus
  // sign, trailing letters, an empty string, a doubled '+' and a value too large for 64 bits all
  // fall back.
  for (const auto& [value, expected] : cases) {
    ScopedEnv env{{"KQ_MERGE_MIN_RUN", value}};
    EXPECT_EQ(merge_min_run_setting(10), expected) << "'" << value << "'";
  }
  // With the variable unset the worker-dependent default applies; below 20 qubits it is 32
  // whatever the pool size.
  ScopedEnv unset{{"KQ_MERGE_MIN_RUN", std::nullopt}};
  EXPECT_EQ(merge_min_run_setting(19), 32u);
  {
    // With four workers, 20 qubits drops to 15 while 19 qubits keeps 32.
    testing::ScopedWorkers pool(4);
    EXPECT_EQ(merge_min_run_setting(19), 32u);
    EXPECT_EQ(merge_min_run_setting(20), 15u);
  }
  // Zero workers counts like one, and 40 qubits follows the same table as 20.
  const int workers[] = {0, 1, 2, 3, 4, 8};
  const std::uint64_t at20[] = {32, 32, 28, 28, 15, 15};
  for (std::size_t k = 0; k < std::size(workers); ++k) {
    EXPECT_EQ(default_merge_min_run(20, workers[k]), at20[k]) << workers[k];
    EXPECT_EQ(default_merge_min_run(40, workers[k]), at20[k]) << workers[k];
    EXPECT_EQ(default_merge_min_run(19, workers[k]), 32u) << workers[k];
  }
}

// EXPECT rather than ASSERT, so the helper can still return a reference. at(0) throws on an empty
// list and std::get throws when the step is not a Phase step, so a wrong result fails rather than
// reading bad memory.
const PhaseStep& only_phase(const std::vector<PlanStep>& steps) {
  EXPECT_EQ(steps.size(), 1u);
  return std::get<PhaseStep>(steps.at(0).payload);
}

TEST(PhaseMerging, Coefficients) {
  const Table t;
  ScopedEnv env{{"KQ_MERGE_MIN_RUN", "2"}};
  // A run of CZ-like factors: only the coupling, pi each, summed.
  {
    // Each factor diag(1, 1, 1, -1) has angles 0, 0, 0 and pi, so it adds nothing to the global or
    // linear terms and pi to the coupling. d2(1, 0) lands in the same mirror pair as d2(0, 1).
    const auto out = merge_phase_runs({d2(0, 1), d2(0, 1), d2(1, 0)}, t.gates, 3);
    const PhaseStep& p = only_phase(out);
    EXPECT_EQ(p.n_qubits, 3u);
    EXPECT_EQ(p.global_phase, 0.0);
    EXPECT_EQ(p.linear, std::vector<double>(3, 0.0));
    std::vector<double> q(9, 0.0);
    // Exact comparison: the expected sum repeats the pass's additions in the same order, (pi + pi)
    // + pi, so its rounding matches too.
    q[1] = q[3] = (std::numbers::pi + std::numbers::pi) + std::numbers::pi;
    EXPECT_EQ(p.quadratic, q);
  }
  // The accumulation, operation for operation: angles by atan2, a Diag1 then a Diag2 on
  // (2, 0) adding into both mirror entries.
  {
    // Angles are recovered with atan2 below rather than taken as 0.3 and -2.9, since polar
    // followed by atan2 need not return the input bit for bit.
    const cd a0 = std::polar(1.0, 0.3), a1 = std::polar(1.0, -2.9);
    const std::array<cd, 4> b = {std::polar(1.0, 1.1), std::polar(1.0, 3.0), std::polar(1.0, -0.4),
                                 std::polar(1.0, 2.2)};
    const auto out = merge_phase_runs({d1(0, a0, a1), d2(2, 0, b)}, t.gates, 3);
    const PhaseStep& p = only_phase(out);
    auto arg = [](cd z) { return std::atan2(z.imag(), z.real()); };
    const double q0 = arg(a0), q1 = arg(a1), p0 = arg(b[0]), p1 = arg(b[1]), p2 = arg(b[2]), p3 = arg(b[3]);
    // Starting from 0.0, the Diag1 adds the angle of its first phase, then the Diag2 adds the
    // angle of its phase for bits 00.
    EXPECT_EQ(p.global_phase, (0.0 + q0) + p0);
    // Qubit 0 is the Diag1's qubit, giving q1 - q0. It is also the Diag2's second qubit, whose set
    // bit is phase index 1, giving p1 - p0.
    EXPECT_EQ(p.linear[0], (p1 - p0) + ((q1 - q0) + 0.0));
    EXPECT_EQ(p.linear[1], 0.0);
    // Qubit 2 is the Diag2's first qubit, phase index 2, so it gets p2 - p0; qubit 1 is touched by
    // neither step.
    EXPECT_EQ(p.linear[2], (p2 - p0) + 0.0);
    // The coupling p0 + p3 - p2 - p1 goes into both row-major entries (2, 0) and (0, 2) of the 3×3
    // matrix.
    const double c = p0 + ((p3 - p2) - p1);
    EXPECT_EQ(p.quadratic[2 * 3 + 0], 0.0 + c);
    EXPECT_EQ(p.quadratic[0 * 3 + 2], 0.0 + c);
  }
}

TEST(PhaseMerging, MergedPolynomialReproducesTheFactors) {
  // Random unit-modulus runs on 5 qubits: e^{i theta(x)} of the Phase step equals the
  // product of the run's factors on every basis state x.
  const Table t;
  ScopedEnv env{{"KQ_MERGE_MIN_RUN", "2"}};
  // Fixed seed, so each trial's step list is the same on every run.
  std::mt19937_64 rng(2104);
  std::uniform_real_distribution<double> angle(-3.14, 3.14);
  auto ph = [&] { return std::polar(1.0, angle(rng)); };
  const std::uint64_t n = 5;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<PlanStep> steps;
    // Trial t has 2 + t unit-modulus factors, never below the min run of 2, so every trial must
    // merge into a single Phase step.
    for (int k = 0; k < 2 + trial; ++k) {
      if (rng() % 2) {
        steps.push_back(d1(rng() % n, ph(), ph()));
      } else {
        const auto q = testing::random_qubits(rng, n, 2);
        steps.push_back(d2(q[0], q[1], {ph(), ph(), ph(), ph()}));
      }
    }
    // Reference value: the product of all factors on each of the 32 basis states, with one phase
    // chosen per factor by the bits of x.
    std::vector<cd> expected(std::size_t{1} << n, cd(1, 0));
    for (std::uint64_t x = 0; x < expected.size(); ++x) {
      for (const PlanStep& s : steps) {
        if (const auto* a = std::get_if<Diag1Step>(&s.payload)) {
          expected[x] *= a->phases[(x >> a->qubit) & 1];
        } else {
          const auto& b = std::get<Diag2Step>(s.payload);
          // Index 2·bit(qubits[0]) + bit(qubits[1]), the same order the Coefficients expectations
          // assume.
          expected[x] *= b.phases[2 * ((x >> b.qubits[0]) & 1) + ((x >> b.qubits[1]) & 1)];
        }
      }
    }
    const auto out = merge_phase_runs(std::move(steps), t.gates, n);
    const PhaseStep& p = only_phase(out);
    for (std::uint64_t j = 0; j < n; ++j) {
      // The pass must leave a zero diagonal and a symmetric coupling matrix.
      EXPECT_EQ(p.quadratic[j * n + j], 0.0);
      for (std::uint64_t k = 0; k < n; ++k) EXPECT_EQ(p.quadratic[j * n + k], p.quadratic[k * n + j]);
    }
    double worst = 0;
    for (std::uint64_t x = 0; x < expected.size(); ++x) {
      double theta = p.global_phase;
      for (std::uint64_t j = 0; j < n; ++j) {
        if (!((x >> j) & 1)) continue;
        theta += p.linear[j];
        // Each pair j < k is counted once with the full entry, so the symmetric matrix holds the
        // whole coupling in each mirror entry, not half of it.
        for (std::uint64_t k = j + 1; k < n; ++k) theta += ((x >> k) & 1) * p.quadratic[j * n + k];
      }
      // Comparing e^{i theta} rather than angles ignores any multiple of 2 pi between the summed
      // angles and the factors' phases.
      worst = std::max(worst, std::abs(std::polar(1.0, theta) - expected[x]));
    }
    EXPECT_LT(worst, 1e-12) << trial;
  }
}

TEST(PhaseMerging, QubitsBeyondTheCircuitStop) {
  const Table t;
  ScopedEnv env{{"KQ_MERGE_MIN_RUN", "2"}};
  // Qubit 3 is outside a 3-qubit circuit; g(4) is H on qubit 4, also out of range.
  EXPECT_THROW(merge_phase_runs({d1(3)}, t.gates, 3), InternalFailure);
  EXPECT_THROW(merge_phase_runs({g(4)}, t.gates, 3), InternalFailure);
}

}  // namespace
}  // namespace kq::plan
