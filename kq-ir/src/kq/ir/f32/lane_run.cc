#include "kq/ir/f32/lane_run.h"

#include <array>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/diag_kernels32.h"
#include "kq/ir/f32/fused_step32.h"
#include "kq/ir/f32/gate_step32.h"
#include "kq/ir/f32/lane_scratch.h"
#include "kq/ir/f32/phase_poly32.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/step_clock.h"
#include "kq/ir/sv/perm_step.h"
#include "kq/ir/state/run_check.h"

namespace kq::f32lane {
namespace {

/// Per-run values fixed before the first step.
struct RunShape {
  std::uint64_t len = 0;
  bool parallel = false;
  std::uint64_t chunk = 0;
  std::uint64_t chunk_count = 0;
};

RunShape run_shape(std::uint64_t n, bool parallel) {
  RunShape r;
  r.len = std::uint64_t{1} << n;
  r.parallel = parallel;
  r.chunk = chunk_length(r.len);
  r.chunk_count = (r.len + r.chunk - 1) / r.chunk;
  return r;
}

}  // namespace

void execute_plan(const plan::ExecutionPlan& plan, StateVector32& state, std::uint64_t n, bool parallel) {
  const plan::RunTimer run_timer;
  KQ_CHECK(n < 64 && state.size() == (std::uint64_t{1} << n), "state of {} amplitudes for {} qubits", state.size(),
           n);
  const RunShape r = run_shape(n, parallel);
  StateVector32 scratch;  // the run's second list, taken at the first Perm step
  for (const plan::PlanStep& step : plan.steps) {
    const plan::StepTimer step_timer(step.kind());
    switch (step.kind()) {
      case plan::StepKind::Gate: {
        const std::size_t g = std::get<plan::GateStep>(step.payload).gate;
        KQ_CHECK(g < plan.gates.size(), "gate index {} out of range ({} gates)", g, plan.gates.size());
        apply_op_statevector(state.data(), r.len, plan.gates[g], r.parallel, r.chunk, r.chunk_count);
        break;
      }
      case plan::StepKind::Diag1: {
        const auto& d = std::get<plan::Diag1Step>(step.payload);
        KQ_CHECK(d.qubit < n, "Diag1 on qubit {} of {}", d.qubit, n);
        const c32 d0 = narrow(d.phases[0]), d1 = narrow(d.phases[1]);
        for_each_chunk(r.len, r.parallel, [&](std::uint64_t start, std::uint64_t length) {
          apply_diag_1q(state.data() + start, length, start, d.qubit, d0, d1);
        });
        break;
      }
      case plan::StepKind::Diag2: {
        const auto& d = std::get<plan::Diag2Step>(step.payload);
        KQ_CHECK(d.qubits[0] < n && d.qubits[1] < n && d.qubits[0] != d.qubits[1], "Diag2 on qubits ({}, {}) of {}",
                 d.qubits[0], d.qubits[1], n);
        const std::array<c32, 4> phases{narrow(d.phases[0]), narrow(d.phases[1]), narrow(d.phases[2]),
                                        narrow(d.phases[3])};
        for_each_chunk(r.len, r.parallel, [&](std::uint64_t start, std::uint64_t length) {
          apply_diag_2q(state.data() + start, length, start, d.qubits[0], d.qubits[1], phases);
        });
        break;
      }
      case plan::StepKind::Phase: {
        // Always the direct kernel; the coefficients stay in double precision.
        const auto& p = std::get<plan::PhaseStep>(step.payload);
        const PhasePolynomial poly{p.linear, p.quadratic, p.global_phase, p.n_qubits};
        for_each_chunk(r.len, r.parallel, [&](std::uint64_t start, std::uint64_t length) {
          apply_phase_polynomial(poly, state.data() + start, length, start);
        });
        break;
      }
      case plan::StepKind::Fused:
        apply_fused_step32(std::get<plan::FusedStep>(step.payload), state.data(), r.len, r.parallel);
        break;
      case plan::StepKind::Perm: {
        if (scratch.size() != r.len) scratch = take_lane_scratch(r.len, r.parallel);
        sv::apply_perm_step(std::get<plan::PermStep>(step.payload), state.data(), scratch.data(), r.len, r.parallel);
        std::swap(state, scratch);
        break;
      }
    }
  }
  if (!scratch.empty()) settle_lane_scratch(std::move(scratch));
}

std::expected<StateVector32, Error> simulate(const QuantumDAG& circuit) {
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  const std::uint64_t n = circuit.n_qubits();
  // Unlike the double run, the plan is built before the size test.
  const plan::ExecutionPlan plan = plan::ExecutionPlan::build(circuit);
  if (n > kMaxLaneQubits) stop("capacity overflow");
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(c32), false, "statevector"); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  const bool parallel = parallel_run(n);
  StateVector32 state = zero_filled_state32(std::uint64_t{1} << n, parallel);
  state[0] = c32(1.0F, 0.0F);
  execute_plan(plan, state, n, parallel);
  return state;
}

std::expected<StateVector32, Error> simulate_statevector_f32(const QuantumDAG& circuit) {
  return simulate(circuit);
}

}  // namespace kq::f32lane
