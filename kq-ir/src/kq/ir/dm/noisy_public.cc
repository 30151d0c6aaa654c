/*
 * Runs the noisy core and turns its engine-layout rho into the public layout. noisy_dm_state keeps
 * the engine buffer and writes a second, public buffer, so it checks room for both before the run
 * and for the copy again after it. noisy_dm_state_view permutes the one buffer in place and marks
 * the state public. Each times the core run and the conversion, and writes one trace line when
 * KQ_DM_TRACE is set.
 */
#include "kq/ir/dm/noisy_public.h"

#include <algorithm>
#include <complex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/timer.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/noisy_run.h"
#include "kq/ir/dm/public_layout.h"

namespace kq::dm {
namespace {

// Moves the buffer in. The flag records whether the data is already in the public layout.
DensityMatrixState adopt(DensityData&& data, std::uint64_t n, bool public_layout) {
  DensityMatrixState state;
  state.data = std::move(data);
  state.n_qubits = n;
  state.public_layout = public_layout;
  return state;
}

// The engine-layout result of the noisy run and how long it took (ms).
struct TimedRun {
  DensityData rho;
  double core_ms = 0.0;
};

std::expected<TimedRun, Error> timed_core(const QuantumDAG& circuit, const NoiseModel& noise) {
  const Stopwatch sw;
  auto rho = simulate_dm_noisy_core(circuit, noise);
  if (!rho) return std::unexpected(std::move(rho.error()));
  // Only the core run is timed here. The conversion is timed by the caller.
  return TimedRun{std::move(*rho), sw.elapsed_ms()};
}

// The engine buffer and the public copy together.
std::expected<void, Error> check_both_buffers(std::uint64_t n) {
  // Qubit counts too large for unsigned saturate at 0xffffffff, so bytes_for sees a huge count
  // rather than a wrapped one.
  const auto bits = static_cast<unsigned>(std::min<std::uint64_t>(n, 0xffffffffu));
  const std::optional<std::uint64_t> one = bytes_for(bits, sizeof(std::complex<double>), true);
  // Tested before doubling, so 2 * *one cannot wrap. A single buffer above UINT64_MAX / 2 is
  // refused as a Memory error.
  if (!one || *one > UINT64_MAX / 2) {
    return failf(ErrorKind::Memory, "density matrix and its public copy of {} qubits need more bytes than a 64-bit "
                 "size can hold", n);
  }
  return check_dense_allocation(bits, 2 * *one, "density matrix and its public copy");
}

}  // namespace

std::expected<NoisyPublicCopy, Error> noisy_dm_state(const QuantumDAG& circuit, const NoiseModel& noise) {
  const bool trace = dm_trace_requested();
  const std::uint64_t n = circuit.n_qubits();
  // Both buffers are checked before the run, so that a copy that cannot fit is refused
  // before the work rather than after it.
  if (auto fits = check_both_buffers(n); !fits) return std::unexpected(std::move(fits.error()));
  auto run = timed_core(circuit, noise);
  if (!run) return std::unexpected(std::move(run.error()));
  // The copy alone is checked again now that the run is done, just before it is allocated.
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(std::complex<double>), true,
                                    "public density matrix copy");
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  // Same entry count as rho. dm_public_copy overwrites every entry, so the initial contents do not
  // matter.
  DensityData copy(run->rho.size());
  const PublicCopyTimes times = dm_public_copy(run->rho.data(), copy.data(), static_cast<unsigned>(n));
  if (trace) {
    write_trace_line(fmt::format("KQ_DM_TRACE core={:.2f}ms pass1(transpose)={:.2f}ms pass23(rowswap+inrev)={:.2f}ms\n",
                                 run->core_ms, times.pass1_ms, times.pass23_ms));
  }
  // The state keeps the engine buffer with public_layout false, and the public copy travels beside
  // it.
  return NoisyPublicCopy{adopt(std::move(run->rho), n, false), std::move(copy)};
}

std::expected<DensityMatrixState, Error> noisy_dm_state_view(const QuantumDAG& circuit, const NoiseModel& noise) {
  const bool trace = dm_trace_requested();
  const std::uint64_t n = circuit.n_qubits();
  auto run = timed_core(circuit, noise);
  if (!run) return std::unexpected(std::move(run.error()));
  const Stopwatch sw;
  // No second buffer is needed, so no both-buffers check precedes the run.
  dm_permute_public_in_place(run->rho.data(), static_cast<unsigned>(n));
  const double perm_ms = sw.elapsed_ms();
  if (trace) {
    write_trace_line(
        fmt::format("KQ_DM_TRACE core={:.2f}ms perm_inplace={:.2f}ms buffers=1\n", run->core_ms, perm_ms));
  }
  return adopt(std::move(run->rho), n, true);
}

}  // namespace kq::dm
