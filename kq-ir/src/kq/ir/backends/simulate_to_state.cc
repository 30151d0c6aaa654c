/*
 * Builds a StateHandle for a circuit under a named simulation method. Each branch runs its own
 * simulator, wraps the result in the matching back end with the device name, and passes any run
 * error through. Only the "mps" branch attaches truncation telemetry. Statevector results are
 * always returned in double precision, widened from the single-precision run when that run was
 * chosen. A "gpu" device skips the precision choice.
 */
#include "kq/ir/backends/simulate_to_state.h"

#include <complex>
#include <utility>
#include <variant>

#include "kq/ir/backends/chosen_precision.h"
#include "kq/ir/backends/density_matrix_backend.h"
#include "kq/ir/backends/mps_backend.h"
#include "kq/ir/backends/stabilizer_backend.h"
#include "kq/ir/backends/statevector_backend.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/mps/mps_evolution.h"
#include "kq/ir/mps/mps_readout.h"
#include "kq/ir/state/state_checks.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq {
namespace {

// The final amplitudes in double precision: the single-precision parts widen
// exactly, so only rounding inside the single-precision run differs from the double run.
std::expected<sv::StateVector, Error> final_amplitudes(const QuantumDAG& circuit, const std::string& device) {
  // The device run's amplitudes are returned as they are.
  if (device == "gpu") return sv::simulate_on_device(circuit, device);
  auto amps = simulate_in_chosen_precision(circuit);
  if (!amps) return std::unexpected(std::move(amps.error()));
  if (auto* wide = std::get_if<sv::StateVector>(&*amps)) return std::move(*wide);
  const sv::StateVector32& narrow = std::get<sv::StateVector32>(*amps);
  const std::uint64_t n = circuit.n_qubits();
  // The size is checked before allocating 2^n double-precision amplitudes, each twice the bytes of
  // a narrow one.
  if (auto ok = guard_dense_buffer(n, sizeof(std::complex<double>), false, "widened statevector"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  const std::uint64_t len = std::uint64_t{1} << n;  // the single-precision storage may be longer
  sv::StateVector wide;
  wide.resize(len);
  // Example: for n = 3 only indices 0 to 7 are copied, whatever the narrow storage length.
  for (std::uint64_t i = 0; i < len; ++i) {
    wide[i] = {static_cast<double>(narrow[i].real()), static_cast<double>(narrow[i].imag())};
  }
  return wide;
}

std::expected<StateHandle, Error> statevector_state(const QuantumDAG& circuit, std::string device) {
  auto amps = final_amplitudes(circuit, device);
  if (!amps) return std::unexpected(std::move(amps.error()));
  return StateHandle{from_statevector(std::move(*amps), circuit.n_qubits(), std::move(device)), std::nullopt};
}

// Evolved under the cap and put in right-canonical form for sampling; the run's telemetry
// travels with the State.
std::expected<StateHandle, Error> mps_state(const QuantumDAG& circuit, std::string device, std::uint64_t bond_dim) {
  auto state = mps::evolve_mps(circuit, bond_dim);
  if (!state) return std::unexpected(std::move(state.error()));
  mps::canonicalize(*state);
  // The telemetry is copied out before the state is moved into the back end.
  const TruncationStats stats{state->discarded_weight(), state->max_discarded_weight(), state->truncation_events(),
                              state->fidelity_lower_bound()};
  return StateHandle{from_mps(std::move(*state), std::move(device)), stats};
}

}  // namespace

std::expected<StateHandle, Error> simulate_to_state(const QuantumDAG& circuit, std::string_view method,
                                                    std::string device, std::uint64_t bond_dim) {
  // One branch per method.
  if (method == "statevector") return statevector_state(circuit, std::move(device));

  if (method == "density_matrix") {
    // The density-matrix run returns only the data, so the qubit count comes from the circuit.
    auto data = dm::simulate_density_matrix(circuit);
    if (!data) return std::unexpected(std::move(data.error()));
    DensityMatrixState rho;
    rho.data = std::move(*data);
    rho.n_qubits = circuit.n_qubits();
    return StateHandle{from_density_matrix(std::move(rho), std::move(device)), std::nullopt};
  }

  if (method == "mps") return mps_state(circuit, std::move(device), bond_dim);

  if (method == "stabilizer") {
    auto backend = from_stabilizer_circuit(circuit, std::move(device));
    if (!backend) return std::unexpected(std::move(backend.error()));
    return StateHandle{std::move(*backend), std::nullopt};
  }

  // Any other name, including an empty one, is a Value error that lists the four methods.
  return failf(ErrorKind::Value, "Unknown method '{}'. Use 'statevector', 'density_matrix', 'mps', or 'stabilizer'.",
               method);
}

}  // namespace kq
