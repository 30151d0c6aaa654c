#pragma once
// The run driver shared by both precisions: executes the steps of an execution plan first
// to last on a state of either amplitude type, and runs a whole circuit from |0...0>. What
// differs between the precisions comes from a precision type P (DoublePrecision in
// double_precision.h, SinglePrecision in single_precision.h):
//   Amp, State                   amplitude type and amplitude list
//   narrow(complex<double>)      a plan coefficient in the amplitude type
//   diag_1q, diag_2q             the diagonal kernels on a span with its global base
//   pair, par_swap_blocks        the one-qubit pair kernel and the X-gate block exchange
//   prepare_phase, phase_chunk   a Phase step: its per-step data, then the kernel per span
//   fused                        the Fused procedure on the whole state
//   Scratch                      the per-thread spare list (take, settle), one cell per precision
//   kMaxQubits, kPlanBeforeSizeTest, planned(plan, n)   size limit, order, plan dump
#include <array>
#include <complex>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/step_clock.h"
#include "kq/ir/state/run_check.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/sv/perm_step.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

namespace detail {

/// One step ready to run: gates and diagonals as a classified action with narrowed
/// coefficients, Phase steps with their per-step data; Fused and Perm steps are read from
/// the plan when they run.
template <typename P>
struct ReadyStep {
  const plan::PlanStep* step = nullptr;
  GateAction<typename P::Amp> action;
  std::optional<typename P::PhaseRun> phase;
  bool local = false;  ///< runs chunk by chunk with the whole-state result (see chunk_local)
};

template <typename P>
ReadyStep<P> ready_step(const plan::ExecutionPlan& plan, const plan::PlanStep& step, std::uint64_t n,
                        std::uint64_t len) {
  using Kind = typename GateAction<typename P::Amp>::Kind;
  ReadyStep<P> r;
  r.step = &step;
  switch (step.kind()) {
    case plan::StepKind::Gate: {
      const std::size_t g = std::get<plan::GateStep>(step.payload).gate;
      KQ_CHECK(g < plan.gates.size(), "gate index {} out of range ({} gates)", g, plan.gates.size());
      const plan::PlanGate& entry = plan.gates[g];
      KQ_CHECK(entry.node != nullptr, "gate-table entry without a node");
      const std::span<const std::uint64_t> qubits(entry.node->qubits.data(), entry.node->qubits.size());
      r.action = classify_gate<P>(len, qubits, entry.node->op.kind(), entry.matrix);
      r.local = chunk_local(r.action, chunk_length(len));
      break;
    }
    case plan::StepKind::Diag1: {
      const auto& d = std::get<plan::Diag1Step>(step.payload);
      KQ_CHECK(d.qubit < n, "Diag1 on qubit {} of {}", d.qubit, n);
      r.action.kind = Kind::Diag1;
      r.action.q0 = d.qubit;
      r.action.m[0] = P::narrow(d.phases[0]);
      r.action.m[1] = P::narrow(d.phases[1]);
      r.local = true;
      break;
    }
    case plan::StepKind::Diag2: {
      const auto& d = std::get<plan::Diag2Step>(step.payload);
      KQ_CHECK(d.qubits[0] < n && d.qubits[1] < n && d.qubits[0] != d.qubits[1], "Diag2 on qubits ({}, {}) of {}",
               d.qubits[0], d.qubits[1], n);
      r.action.kind = Kind::Diag2;
      r.action.q0 = d.qubits[0];
      r.action.q1 = d.qubits[1];
      for (int i = 0; i < 4; ++i) r.action.m[i] = P::narrow(d.phases[i]);
      r.local = true;
      break;
    }
    case plan::StepKind::Phase:
      r.phase.emplace(P::prepare_phase(std::get<plan::PhaseStep>(step.payload), len));
      r.local = true;
      break;
    case plan::StepKind::Fused:  // splits finer on its own (see chunk_local)
    case plan::StepKind::Perm:
      break;
  }
  return r;
}

/// Runs a chunk-local step on one chunk.
template <typename P>
void run_on_chunk(const ReadyStep<P>& r, typename P::Amp* chunk, std::uint64_t length, std::uint64_t base) {
  if (r.phase) {
    P::phase_chunk(*r.phase, chunk, length, base);
  } else {
    apply_gate_action_chunk<P>(r.action, chunk, length, base);
  }
}

/// Runs one step on the whole state; Perm steps go through the run's scratch list.
template <typename P>
void run_whole(const ReadyStep<P>& r, typename P::State& state, typename P::State& scratch, bool parallel) {
  const std::uint64_t len = state.size();
  switch (r.step->kind()) {
    case plan::StepKind::Gate:
    case plan::StepKind::Diag1:
    case plan::StepKind::Diag2:
      apply_gate_action<P>(r.action, state.data(), len, parallel);
      return;
    case plan::StepKind::Phase:
      for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
        P::phase_chunk(*r.phase, state.data() + start, length, start);
      });
      return;
    case plan::StepKind::Fused:
      P::fused(std::get<plan::FusedStep>(r.step->payload), state.data(), len, parallel);
      return;
    case plan::StepKind::Perm:
      if (scratch.size() != len) scratch = P::Scratch::take(len, parallel);
      apply_perm_step(std::get<plan::PermStep>(r.step->payload), state.data(), scratch.data(), len, parallel);
      std::swap(state, scratch);
      return;
  }
}

/// Runs consecutive chunk-local steps as one parallel region: each chunk applies every step
/// of the batch in plan order, so every amplitude sees the same kernels, in the same order,
/// with the same chunk bases as step by step, and the run pays one fork and join instead of
/// one per step. The step clock splits the batch's time among its step kinds in proportion
/// to their counts.
template <typename P>
void run_batch(const std::vector<ReadyStep<P>>& batch, typename P::State& state) {
  if (batch.empty()) return;
  const bool clock = step_clock_enabled();
  const std::uint64_t start_ns = clock ? detail::clock_ns() : 0;
  const std::uint64_t len = state.size();
  typename P::Amp* amps = state.data();
  for_each_chunk(len, true, [&](std::uint64_t start, std::uint64_t length) {
    for (const ReadyStep<P>& r : batch) run_on_chunk(r, amps + start, length, start);
  });
  if (clock) {
    PerKind counts{};
    for (const ReadyStep<P>& r : batch) ++counts[static_cast<std::size_t>(r.step->kind())];
    record_batch(detail::clock_ns() - start_ns, counts);
  }
}

}  // namespace detail

/// Executes the steps of `plan` on `state` (2^n amplitudes), first to last, serially or
/// split over the pool; each step's effect is complete before the next step's starts on
/// any amplitude. Perm steps exchange `state` with the thread's scratch list of precision
/// P, which is settled before returning; `state` keeps its length. In a parallel run,
/// consecutive chunk-local steps run as one batch (see detail::run_batch) unless `batch`
/// is false; the amplitudes are the same either way.
template <typename P>
void execute_plan_with(const plan::ExecutionPlan& plan, typename P::State& state, std::uint64_t n, bool parallel,
                       bool batch = true) {
  const RunTimer run_timer;
  const std::uint64_t len = state.size();
  KQ_CHECK(n < 64 && len == (std::uint64_t{1} << n), "state of {} amplitudes for {} qubits", len, n);
  typename P::State scratch;  // the run's second list, taken at the first Perm step
  const auto run_step = [&](const detail::ReadyStep<P>& r) {
    const StepTimer step_timer(r.step->kind());
    detail::run_whole<P>(r, state, scratch, parallel);
  };
  if (!parallel || !batch) {
    for (const plan::PlanStep& step : plan.steps) run_step(detail::ready_step<P>(plan, step, n, len));
  } else {
    std::vector<detail::ReadyStep<P>> pending;  // consecutive chunk-local steps not yet run
    const auto flush = [&] {
      if (pending.size() == 1) {
        run_step(pending.front());
      } else {
        detail::run_batch<P>(pending, state);
      }
      pending.clear();
    };
    for (const plan::PlanStep& step : plan.steps) {
      std::optional<detail::ReadyStep<P>> r;
      try {
        r.emplace(detail::ready_step<P>(plan, step, n, len));
      } catch (...) {
        flush();  // the steps before a refused one still run, as step by step
        throw;
      }
      if (r->local) {
        pending.push_back(std::move(*r));
        continue;
      }
      flush();
      run_step(*r);
    }
    flush();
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
