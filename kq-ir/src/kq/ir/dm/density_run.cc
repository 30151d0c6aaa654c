/*
 * Runs a circuit on a density matrix. `start_run` turns the circuit into actions and allocates
 * |0...0><0...0| behind the capacity stop and memory guard. From there either a caller-supplied
 * `apply` is called once per action, or the noiseless run lowers the actions to kernel steps and
 * applies them in blocks. Both loops poll for interrupts and hand back the engine-layout buffer by
 * move.
 */
#include "kq/ir/dm/density_run.h"

#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/dm/dm_actions.h"
#include "kq/ir/dm/dm_kernels.h"

namespace kq::dm {

void check_density_capacity(std::uint64_t n) {
  if (n > DensityMatrixState::kMaxQubits) stop("capacity overflow");
}

std::expected<DensityData, Error> zero_density_matrix(std::uint64_t n) {
  check_density_capacity(n);
  // Runs after the capacity stop, so n <= 29 and the cast to unsigned loses nothing; the guard
  // sees the 16-byte entry size before any buffer exists.
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(std::complex<double>), true, "density matrix");
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return std::move(DensityMatrixState::new_state(n).data);
}

namespace {

struct RunStart {
  std::vector<DmAction> actions;
  DensityData rho;
};

// What both runs do first, in this order: the qubit-count stop, the refusals of
// `density_actions`, then the memory guard and |0...0><0...0|.
std::expected<RunStart, Error> start_run(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  check_density_capacity(n);
  // The actions are built and checked before the buffer is allocated, so a refused operation
  // returns its Value error without the memory cost.
  auto actions = density_actions(circuit);
  if (!actions) return std::unexpected(std::move(actions.error()));
  auto rho = zero_density_matrix(n);
  if (!rho) return std::unexpected(std::move(rho.error()));
  return RunStart{std::move(*actions), std::move(*rho)};
}

}  // namespace

std::expected<DensityData, Error> run_density_actions(
    const QuantumDAG& circuit, const std::function<void(DensityData&, const DmAction&)>& apply) {
  auto start = start_run(circuit);
  if (!start) return std::unexpected(std::move(start.error()));
  DensityData& rho = start->rho;
  InterruptPoll poll;
  for (const DmAction& a : start->actions) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    apply(rho, a);
  }
  return std::move(rho);
}

std::expected<DensityData, Error> simulate_density_matrix(const QuantumDAG& circuit) {
  auto start = start_run(circuit);
  if (!start) return std::unexpected(std::move(start.error()));
  const std::vector<DmAction>& actions = start->actions;
  DensityData& rho = start->rho;
  // The steps point into `actions` and `superops`, which stay put from here on.
  std::vector<Superop1q> superops;
  superops.reserve(actions.size());
  std::vector<simd::DmStep> steps;
  steps.reserve(actions.size());
  for (const DmAction& a : actions) {
    // Terminal measurements produce no step at all.
    if (a.kind == DmActionKind::Identity) continue;
    if (a.kind != DmActionKind::Gate) {
      // Reset and Dephase become a 16-entry superoperator stored in `superops`; the reserve above
      // keeps the data() pointer of each earlier entry valid as more are pushed.
      superops.push_back(action_superop_1q(a));
      steps.push_back({simd::DmStepKind::Superop1q, a.qubits[0], 0, superops.back().data()});
    } else if (a.n_qubits == 1) {
      steps.push_back({simd::DmStepKind::Unitary1q, a.qubits[0], 0, a.u1.data()});
    } else {
      steps.push_back({simd::DmStepKind::Unitary2q, a.qubits[0], a.qubits[1], a.u2.data()});
    }
  }
  // One pass per run of steps on a few qubits, polled between passes.
  const std::span<const simd::DmStep> all(steps);
  InterruptPoll poll;
  for (std::size_t i = 0; i < all.size();) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    // The k steps starting at i go through rho in one pass; the interrupt poll runs only between
    // passes, so a pass is never cut short.
    const std::size_t k = simd::dm_block_run_length(rho.size(), all.subspan(i));
    simd::dm_apply_steps(rho.data(), rho.size(), all.subspan(i, k));
    i += k;
  }
  return std::move(rho);
}

}  // namespace kq::dm
