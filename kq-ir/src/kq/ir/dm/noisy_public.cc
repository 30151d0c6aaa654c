#include "kq/ir/dm/noisy_public.h"

#include <utility>

#include <fmt/format.h>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/timer.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/noisy_run.h"
#include "kq/ir/dm/public_layout.h"

namespace kq::dm {
namespace {

DensityMatrixState adopt(DensityData&& data, std::uint64_t n, bool public_layout) {
  DensityMatrixState state;
  state.data = std::move(data);
  state.n_qubits = n;
  state.public_layout = public_layout;
  return state;
}

}  // namespace

std::expected<NoisyPublicCopy, Error> noisy_dm_state(const QuantumDAG& circuit, const NoiseModel& noise) {
  const bool trace = dm_trace_requested();
  const std::uint64_t n = circuit.n_qubits();
  Stopwatch sw;
  auto engine = simulate_dm_noisy_core(circuit, noise);
  if (!engine) return std::unexpected(std::move(engine.error()));
  const double core_ms = sw.elapsed_ms();
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(std::complex<double>), true,
                                    "public density matrix copy");
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  DensityData copy(engine->size());
  const PublicCopyTimes times = dm_public_copy(engine->data(), copy.data(), static_cast<unsigned>(n));
  if (trace) {
    write_trace_line(fmt::format("KQ_DM_TRACE core={:.2f}ms pass1(transpose)={:.2f}ms pass23(rowswap+inrev)={:.2f}ms\n",
                                 core_ms, times.pass1_ms, times.pass23_ms));
  }
  return NoisyPublicCopy{adopt(std::move(*engine), n, false), std::move(copy)};
}

std::expected<DensityMatrixState, Error> noisy_dm_state_view(const QuantumDAG& circuit, const NoiseModel& noise) {
  const bool trace = dm_trace_requested();
  const std::uint64_t n = circuit.n_qubits();
  Stopwatch sw;
  auto rho = simulate_dm_noisy_core(circuit, noise);
  if (!rho) return std::unexpected(std::move(rho.error()));
  const double core_ms = sw.elapsed_ms();
  sw.restart();
  dm_permute_public_in_place(rho->data(), static_cast<unsigned>(n));
  const double perm_ms = sw.elapsed_ms();
  if (trace) {
    write_trace_line(fmt::format("KQ_DM_TRACE core={:.2f}ms perm_inplace={:.2f}ms buffers=1\n", core_ms, perm_ms));
  }
  return adopt(std::move(*rho), n, true);
}

}  // namespace kq::dm
