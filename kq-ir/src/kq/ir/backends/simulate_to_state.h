#pragma once
// QuantumDAG.simulate_to_state: runs a circuit by one of the four simulation methods and
// wraps the result in the back end of that method.
#include <cstdint>
#include <string>
#include <string_view>

#include "kq/ir/state/state_handle.h"

namespace kq {

class QuantumDAG;

/// By the exact, case-sensitive `method`:
///   "statevector": device exactly "gpu" is refused (Runtime: GPU support is not built
///     in); otherwise the double-precision run, or the single-precision run widened
///     exactly when KQ_F32 is "1" (decided once per process). Circuits that need per-shot
///     runs are refused (Value), states that do not fit memory too (Memory).
///   "density_matrix": the noiseless density-matrix run (dm/density_run.h), engine layout;
///     its refusals as there.
///   "mps": the circuit evolved under `bond_dim` (refusals as mps::evolve_mps), put in
///     right-canonical form, with the run's truncation telemetry.
///   "stabilizer": the whole-state run check, then the circuit's gate kinds without
///     measurements, resets, barriers and measure-all, applied to a tableau; what
///     the check or the tableau refuses is Value, more than 1024 qubits stops the call.
///   anything else: Value "Unknown method '{}'. Use 'statevector', 'density_matrix',
///     'mps', or 'stabilizer'."
/// The back end stores `device` unchanged; `bond_dim` matters only to "mps".
std::expected<StateHandle, Error> simulate_to_state(const QuantumDAG& circuit, std::string_view method,
                                                    std::string device, std::uint64_t bond_dim);

}  // namespace kq
