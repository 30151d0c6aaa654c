#pragma once
// The run driver shared by both precisions: executes the steps of an execution plan first
// to last on a state of either amplitude type, and runs a whole circuit from |0...0>. What
// differs between the precisions comes from a precision type P (DoublePrecision in
// double_precision.h, the lane's SinglePrecision in f32/single_precision.h):
//   Amp, State                   amplitude type and amplitude list
//   narrow(complex<double>)      a plan coefficient in the amplitude type
//   diag_1q, diag_2q             the diagonal kernels on a span with its global base
//   pair, swap_blocks, par_swap_blocks   the one-qubit pair kernel and the run exchanges
//   prepare_phase, phase_chunk   a Phase step: its per-step data, then the kernel per span
//   fused                        the Fused procedure on the whole state
//   Scratch                      the per-thread spare list (take, settle), one cell per precision
//   kMaxQubits, kPlanBeforeSizeTest, planned(plan, n)   size limit, order, plan dump
#include <array>
#include <complex>
#include <cstdint>
#include <expected>
#include <utility>

#include "kq/ir/base/error.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/plan/step_clock.h"
#include "kq/ir/state/run_check.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/sv/perm_step.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

/// Executes the steps of `plan` on `state` (2^n amplitudes), first to last, serially or
/// split over the pool; each step finishes before the next starts. Perm steps exchange
/// `state` with the thread's scratch list of precision P, which is settled before
/// returning; `state` keeps its length.
template <typename P>
void execute_plan_with(const plan::ExecutionPlan& plan, typename P::State& state, std::uint64_t n, bool parallel) {
  using Amp = typename P::Amp;
  const plan::RunTimer run_timer;
  const std::uint64_t len = state.size();
  KQ_CHECK(n < 64 && len == (std::uint64_t{1} << n), "state of {} amplitudes for {} qubits", len, n);
  typename P::State scratch;  // the run's second list, taken at the first Perm step
  for (const plan::PlanStep& step : plan.steps) {
    const plan::StepTimer step_timer(step.kind());
    switch (step.kind()) {
      case plan::StepKind::Gate: {
        const std::size_t g = std::get<plan::GateStep>(step.payload).gate;
        KQ_CHECK(g < plan.gates.size(), "gate index {} out of range ({} gates)", g, plan.gates.size());
        const plan::PlanGate& entry = plan.gates[g];
        KQ_CHECK(entry.node != nullptr, "gate-table entry without a node");
        const std::span<const std::uint64_t> qubits(entry.node->qubits.data(), entry.node->qubits.size());
        apply_gate_with<P>(state.data(), len, qubits, entry.node->op.kind(), entry.matrix, parallel);
        break;
      }
      case plan::StepKind::Diag1: {
        const auto& d = std::get<plan::Diag1Step>(step.payload);
        KQ_CHECK(d.qubit < n, "Diag1 on qubit {} of {}", d.qubit, n);
        const Amp d0 = P::narrow(d.phases[0]), d1 = P::narrow(d.phases[1]);
        for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
          P::diag_1q(state.data() + start, length, start, d.qubit, d0, d1);
        });
        break;
      }
      case plan::StepKind::Diag2: {
        const auto& d = std::get<plan::Diag2Step>(step.payload);
        KQ_CHECK(d.qubits[0] < n && d.qubits[1] < n && d.qubits[0] != d.qubits[1], "Diag2 on qubits ({}, {}) of {}",
                 d.qubits[0], d.qubits[1], n);
        const std::array<Amp, 4> phases{P::narrow(d.phases[0]), P::narrow(d.phases[1]), P::narrow(d.phases[2]),
                                        P::narrow(d.phases[3])};
        for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
          P::diag_2q(state.data() + start, length, start, d.qubits[0], d.qubits[1], phases);
        });
        break;
      }
      case plan::StepKind::Phase: {
        const auto prepared = P::prepare_phase(std::get<plan::PhaseStep>(step.payload), len);
        for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
          P::phase_chunk(prepared, state.data() + start, length, start);
        });
        break;
      }
      case plan::StepKind::Fused:
        P::fused(std::get<plan::FusedStep>(step.payload), state.data(), len, parallel);
        break;
      case plan::StepKind::Perm: {
        if (scratch.size() != len) scratch = P::Scratch::take(len, parallel);
        apply_perm_step(std::get<plan::PermStep>(step.payload), state.data(), scratch.data(), len, parallel);
        std::swap(state, scratch);
        break;
      }
    }
  }
  if (!scratch.empty()) P::Scratch::settle(std::move(scratch));
}

/// The final state of `circuit` from |0...0> in precision P: exactly 2^n amplitudes (the
/// storage may be larger when it came from a cached scratch list). Refuses circuits that
/// need per-shot runs and states that do not fit the machine's memory; n above
/// P::kMaxQubits stops the call ("capacity overflow"), tested before anything else unless
/// P plans first (P::kPlanBeforeSizeTest).
template <typename P>
std::expected<typename P::State, Error> simulate_with(const QuantumDAG& circuit) {
  using Amp = typename P::Amp;
  const std::uint64_t n = circuit.n_qubits();
  if constexpr (!P::kPlanBeforeSizeTest) {
    if (n > P::kMaxQubits) stop("capacity overflow");
  }
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  const auto run = [&](const plan::ExecutionPlan* built) -> std::expected<typename P::State, Error> {
    if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(Amp), false, "statevector"); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    const bool parallel = parallel_run(n);
    typename P::State state = zero_filled<Amp>(std::uint64_t{1} << n, parallel);
    state[0] = Amp(1, 0);
    if (built != nullptr) {
      execute_plan_with<P>(*built, state, n, parallel);
      return state;
    }
    const plan::ExecutionPlan plan = plan::ExecutionPlan::build(circuit);
    P::planned(plan, n);
    execute_plan_with<P>(plan, state, n, parallel);
    return state;
  };
  if constexpr (P::kPlanBeforeSizeTest) {
    const plan::ExecutionPlan plan = plan::ExecutionPlan::build(circuit);
    P::planned(plan, n);
    if (n > P::kMaxQubits) stop("capacity overflow");
    return run(&plan);
  } else {
    return run(nullptr);
  }
}

}  // namespace kq::sv
