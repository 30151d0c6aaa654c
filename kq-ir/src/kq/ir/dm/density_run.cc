#include "kq/ir/dm/density_run.h"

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
  return run_density_actions(circuit, [](DensityData& rho, const DmAction& a) {
    if (a.kind == DmActionKind::Identity) return;
    if (a.kind != DmActionKind::Gate) {
      simd::dm_apply_1q_superop(rho.data(), rho.size(), a.qubits[0], action_superop_1q(a));
    } else if (a.n_qubits == 1) {
      simd::dm_apply_1q_unitary(rho.data(), rho.size(), a.qubits[0], a.u1);
    } else {
      simd::dm_apply_2q_unitary(rho.data(), rho.size(), a.qubits[0], a.qubits[1], a.u2);
    }
  });
}

}  // namespace kq::dm
