#pragma once
// Test-only: a parallel run that batches consecutive chunk-local steps against the same run
// step by step, for either precision, on circuits that mix steps that batch (diagonals,
// Phase steps, gates below the chunk's bits) with steps that do not (gates on the top
// qubits, Fused and Perm steps).
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/plan_executor.h"

namespace kq::testing {

/// Sixteen qubits, so the run has 16 chunks of 2^12 amplitudes: gates on qubits 0..11
/// batch, gates touching 12..15 do not.
inline QuantumDAG mixed_batch_circuit(std::uint64_t seed) {
  constexpr std::uint64_t n = 16;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> angle(-3.2, 3.2);
  auto p = [&] { return ParamExpr::constant(angle(rng)); };
  QuantumDAG dag(n, 0);
  for (std::uint64_t q = 0; q < n; ++q) dag.add_op(OpKind::H, {q});
  for (int round = 0; round < 3; ++round) {
    dag.add_op(OpType(OpKind::CP, {p()}), {1, 14});  // diagonal on a top qubit: still chunk-local
    dag.add_op(OpType(OpKind::Rz, {p()}), {15});
    dag.add_op(OpKind::X, {3});
    dag.add_op(OpKind::CNOT, {2, 5});
    dag.add_op(OpType(OpKind::Rxx, {p()}), {4, 7});
    dag.add_op(OpKind::CCX, {0, 6, 9});
    dag.add_op(OpKind::CSWAP, {8, 1, 10});
    dag.add_op(OpType::unitary(random_unitary(rng, 8)), {11, 2, 6});
    dag.add_op(OpType(OpKind::U, {p(), p(), p()}), {11});
    dag.add_op(OpKind::H, {13});  // breaks the batch
    dag.add_op(OpType(OpKind::CP, {p()}), {0, 3});
    dag.add_op(OpType(OpKind::CP, {p()}), {3, 12});
    dag.add_op(OpKind::T, {5});
    dag.add_op(OpKind::CNOT, {4, 15});  // breaks the batch
    dag.add_op(OpType(OpKind::Ry, {p()}), {7});
  }
  return dag;
}

/// Runs the circuits of the test under planner settings that yield Gate, diagonal, Phase,
/// Fused and Perm steps, with one and four workers, batched and step by step; returns a
/// description of every run whose bits differ, and whether any plan had a batch at all.
template <typename P>
std::pair<std::string, bool> batch_mismatches() {
  using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;
  auto env = clean_env();
  const std::vector<Env> grid{{{"KQ_FUSE_K", "2"}, {"KQ_PERM", "0"}},
                              {{"KQ_FUSE_K", "2"}, {"KQ_MERGE_MIN_RUN", "2"}},
                              {{"KQ_FUSE_K", "4"}, {"KQ_MERGE_MIN_RUN", "3"}, {"KQ_PHASE_TABLE", "0"}},
                              {}};
  const QuantumDAG circuits[] = {mixed_batch_circuit(7), mixed_batch_circuit(8), random_circuit(611, 16, 80)};
  std::string errors;
  bool batched = false;
  for (std::size_t c = 0; c < std::size(circuits); ++c) {
    for (std::size_t s = 0; s < grid.size(); ++s) {
      ScopedEnv settings;
      for (const auto& [name, value] : grid[s]) settings.set(name, value);
      const plan::ExecutionPlan plan = plan::ExecutionPlan::build(circuits[c]);
      const std::uint64_t n = circuits[c].n_qubits(), len = std::uint64_t{1} << n;
      bool previous = false;
      for (const plan::PlanStep& step : plan.steps) {
        const bool local = sv::detail::ready_step<P>(plan, step, n, len).local;
        batched = batched || (local && previous);
        previous = local;
      }
      for (int workers : {1, 4}) {
        ScopedWorkers pool(workers);
        std::vector<typename P::State> out;
        for (bool batch : {false, true}) {
          typename P::State state = sv::zero_filled<typename P::Amp>(len, false);
          state[0] = typename P::Amp(1, 0);
          sv::execute_plan_with<P>(plan, state, n, true, batch);
          out.push_back(std::move(state));
        }
        if (!test::same_bits(out[0], out[1])) {
          errors += "circuit " + std::to_string(c) + " settings " + std::to_string(s) + " workers " +
                    std::to_string(workers) + ": amplitude " + std::to_string(test::first_difference(out[0], out[1])) +
                    "\n";
        }
      }
    }
  }
  return {errors, batched};
}

}  // namespace kq::testing
