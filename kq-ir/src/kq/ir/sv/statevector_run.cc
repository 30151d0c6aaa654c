#include "kq/ir/sv/statevector_run.h"

#include <cstdio>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/plan_dump.h"
#include "kq/ir/plan/step_clock.h"
#include "kq/ir/sv/fused_step.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/sv/perm_scratch.h"
#include "kq/ir/sv/perm_step.h"
#include "kq/ir/sv/phase_step.h"
#include "kq/ir/state/run_check.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

void print_dump(const plan::ExecutionPlan& plan, std::uint64_t n) {
  const std::string text = plan::plan_dump_text(plan, n);
  const bool ok = std::fwrite(text.data(), 1, text.size(), stderr) == text.size() && std::fflush(stderr) == 0;
  KQ_CHECK(ok, "writing the plan dump to standard error failed");
}

}  // namespace

void execute_plan(const plan::ExecutionPlan& plan, StateVector& state, std::uint64_t n, bool parallel) {
  const plan::RunTimer run_timer;
  const std::uint64_t len = state.size();
  KQ_CHECK(n < 64 && len == (std::uint64_t{1} << n), "state of {} amplitudes for {} qubits", len, n);
  StateVector scratch;  // the run's second list, taken at the first Perm step
  for (const plan::PlanStep& step : plan.steps) {
    const plan::StepTimer step_timer(step.kind());
    switch (step.kind()) {
      case plan::StepKind::Gate: {
        const std::size_t g = std::get<plan::GateStep>(step.payload).gate;
        KQ_CHECK(g < plan.gates.size(), "gate index {} out of range ({} gates)", g, plan.gates.size());
        apply_op_statevector(state.data(), len, *plan.gates[g].node, plan.gates[g].matrix, parallel);
        break;
      }
      case plan::StepKind::Diag1: {
        const auto& d = std::get<plan::Diag1Step>(step.payload);
        KQ_CHECK(d.qubit < n, "Diag1 on qubit {} of {}", d.qubit, n);
        for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
          simd::apply_diag_1q(state.data() + start, length, start, static_cast<unsigned>(d.qubit), d.phases[0],
                              d.phases[1]);
        });
        break;
      }
      case plan::StepKind::Diag2: {
        const auto& d = std::get<plan::Diag2Step>(step.payload);
        KQ_CHECK(d.qubits[0] < n && d.qubits[1] < n && d.qubits[0] != d.qubits[1], "Diag2 on qubits ({}, {}) of {}",
                 d.qubits[0], d.qubits[1], n);
        apply_two_qubit_diagonal(state.data(), len, d.qubits[0], d.qubits[1], d.phases, parallel);
        break;
      }
      case plan::StepKind::Phase:
        apply_phase_step(std::get<plan::PhaseStep>(step.payload), state.data(), len, parallel);
        break;
      case plan::StepKind::Fused: {
        const auto& f = std::get<plan::FusedStep>(step.payload);
        apply_fused_block(state.data(), len, f.qubits(), f.matrices, f.pre, f.post, parallel);
        break;
      }
      case plan::StepKind::Perm: {
        if (scratch.size() != len) scratch = take_perm_scratch(len, parallel);
        apply_perm_step(std::get<plan::PermStep>(step.payload), state.data(), scratch.data(), len, parallel);
        std::swap(state, scratch);
        break;
      }
    }
  }
  if (!scratch.empty()) settle_perm_scratch(std::move(scratch));
}

std::expected<StateVector, Error> simulate_statevector(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  if (n > kMaxStatevectorQubits) stop("capacity overflow");
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(cd), false, "statevector"); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  const bool parallel = parallel_run(n);
  StateVector state = zero_filled_state(std::uint64_t{1} << n, parallel);
  state[0] = cd(1.0, 0.0);
  const plan::ExecutionPlan plan = plan::ExecutionPlan::build(circuit);
  if (plan::plan_dump_requested()) print_dump(plan, n);
  execute_plan(plan, state, n, parallel);
  return state;
}

std::expected<StateVector, Error> simulate_on_device(const QuantumDAG& circuit, std::string_view device) {
  if (device == "cpu") return simulate_statevector(circuit);
  if (device == "gpu") {
    return std::unexpected(Error{ErrorKind::Runtime,
                                   "GPU support not compiled. Rebuild the module with its GPU feature enabled to "
                                   "run on 'gpu'."});
  }
  return std::unexpected(
      Error{ErrorKind::Runtime, fmt::format("Unknown device '{}'. Use 'cpu' or 'gpu'.", device)});
}

}  // namespace kq::sv
