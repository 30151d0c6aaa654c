// Phase steps in the run: which kernel a step gets, and how a parallel run splits it.
#include "kq/ir/sv/phase_step.h"

#include <random>

#include <gtest/gtest.h>

#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::ScopedEnv;

// A step on n qubits whose qubit 0 is coupled to `degree` others.
plan::PhaseStep star_step(std::uint64_t n, std::uint64_t degree, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> angle(-3, 3);
  plan::PhaseStep s{std::vector<double>(n), std::vector<double>(n * n, 0.0), angle(rng), n};
  for (double& l : s.linear) l = angle(rng);
  for (std::uint64_t j = 1; j <= degree; ++j) s.quadratic[j] = s.quadratic[j * n] = angle(rng);
  return s;
}

// The step alone in a plan, run by the executor.
void run_phase_step(const plan::PhaseStep& step, std::vector<cd>& v, bool parallel) {
  plan::ExecutionPlan plan;
  plan.steps.push_back({step});
  StateVector state(v.begin(), v.end());
  execute_plan(plan, state, step.n_qubits, parallel);
  v.assign(state.begin(), state.end());
}

TEST(PhaseStep, TablesUnlessSwitchedOffOrTooCoupled) {
  struct Case {
    std::optional<std::string> setting;
    std::uint64_t degree;
    bool tabulated;
  };
  const Case cases[] = {{std::nullopt, 4, true}, {"0", 4, false},  {" 0", 4, true}, {"00", 4, true},
                        {"false", 4, true},      {std::nullopt, 5, false}, {"1", 5, false}};
  for (const Case& c : cases) {
    ScopedEnv env{{"KQ_PHASE_TABLE", c.setting}};
    EXPECT_EQ(phase_step_tables(star_step(8, c.degree, 1)).has_value(), c.tabulated)
        << c.setting.value_or("unset") << " " << c.degree;
  }
  ScopedEnv env{{"KQ_PHASE_TABLE", std::nullopt}};
  plan::PhaseStep wide;
  wide.n_qubits = 64;  // never a state, but the limit is the step's
  EXPECT_FALSE(phase_step_tables(wide).has_value());
}

TEST(PhaseStep, ParallelRunWalksEachChunkFromItsBase) {
  // n = 16 in 16 chunks: bit for bit what the kernel does chunk by chunk, and within
  // rounding of the whole-state walk.
  for (std::uint64_t degree : {3u, 6u}) {
    const plan::PhaseStep step = star_step(16, degree, 7 + degree);
    const std::size_t len = std::size_t{1} << 16;
    std::mt19937_64 rng(1605);
    std::normal_distribution<double> g;
    std::vector<cd> input(len);
    for (cd& a : input) a = cd(g(rng), g(rng));

    std::vector<cd> serial = input, parallel = input, by_hand = input;
    run_phase_step(step, serial, false);
    {
      testing::ScopedWorkers pool(4);
      run_phase_step(step, parallel, true);
    }
    const PhasePolynomial poly = phase_polynomial_of(step);
    const auto tables = phase_step_tables(step);
    EXPECT_EQ(tables.has_value(), degree <= 4);
    const std::size_t chunk = chunk_length(len);
    for (std::size_t start = 0; start < len; start += chunk) {
      if (tables) {
        apply_phase_polynomial_tabulated(poly, *tables, by_hand.data() + start, chunk, start);
      } else {
        apply_phase_polynomial(poly, by_hand.data() + start, chunk, start);
      }
    }
    EXPECT_EQ(parallel, by_hand) << degree;
    EXPECT_LT(testing::max_diff(serial, parallel), 1e-12) << degree;
    double worst = 0;
    for (std::size_t x = 0; x < len; x += 97) {
      worst = std::max(worst, std::abs(serial[x] - input[x] * std::polar(1.0, exact_phase(poly, x))));
    }
    EXPECT_LT(worst, 1e-12) << degree;
  }
}

}  // namespace
}  // namespace kq::sv
