#include "kq/ir/dm/density_run.h"

#include <span>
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
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(std::complex<double>), true, "density matrix");
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return std::move(DensityMatrixState::new_state(n).data);
}

std::expected<DensityData, Error> run_density_actions(
    const QuantumDAG& circuit, const std::function<void(DensityData&, const DmAction&)>& apply) {
  const std::uint64_t n = circuit.n_qubits();
  check_density_capacity(n);
  auto actions = density_actions(circuit);
  if (!actions) return std::unexpected(std::move(actions.error()));
  auto rho = zero_density_matrix(n);
  if (!rho) return rho;
  InterruptPoll poll;
  for (const DmAction& a : *actions) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    apply(*rho, a);
  }
  return rho;
}

std::expected<DensityData, Error> simulate_density_matrix(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  check_density_capacity(n);
  auto actions = density_actions(circuit);
  if (!actions) return std::unexpected(std::move(actions.error()));
  auto rho = zero_density_matrix(n);
  if (!rho) return rho;
  // The steps point into `actions` and `superops`, which stay put from here on.
  std::vector<Superop1q> superops;
  superops.reserve(actions->size());
  std::vector<simd::DmStep> steps;
  steps.reserve(actions->size());
  for (const DmAction& a : *actions) {
    if (a.kind == DmActionKind::Identity) continue;
    if (a.kind != DmActionKind::Gate) {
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
    const std::size_t k = simd::dm_block_run_length(rho->size(), all.subspan(i));
    simd::dm_apply_steps(rho->data(), rho->size(), all.subspan(i, k));
    i += k;
  }
  return rho;
}

}  // namespace kq::dm
