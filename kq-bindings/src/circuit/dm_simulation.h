#pragma once
// Bodies of the density-matrix methods of the Python class QuantumDAG: the noiseless run
// and the noisy run, each handing the engine buffer (rho(ket, bra) at ket + bra * 2^n) to
// NumPy without a copy, and the two noisy runs that also return a State with rho in the
// public layout (row-major, qubit 0 the most significant bit).
#include <optional>
#include <string>

#include "bind/error.h"
#include "bind/to_python.h"
#include "circuit/noise_args.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// The noiseless rho as a 1-D complex128 array of 4^n entries in the engine layout.
Result<Owned> simulate_dm(const kq::QuantumDAG& dag);

/// The rho of the noisy run, laid out as for `simulate_dm`.
Result<Owned> simulate_dm_noisy(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops, Noise2qOpsArg noise_2q_ops,
                                std::optional<std::string> placement, Noise2qTargetsArg noise_2q_targets);

/// (State over the engine buffer, public copy as a 1-D complex128 array of 4^n entries).
Result<Owned> simulate_dm_noisy_state(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops, Noise2qOpsArg noise_2q_ops,
                                      std::optional<std::string> placement, Noise2qTargetsArg noise_2q_targets);

/// (State over the buffer permuted to the public layout, read-only (2^n, 2^n) view of that
/// buffer whose base is the State).
Result<Owned> simulate_dm_noisy_state_view(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops,
                                           Noise2qOpsArg noise_2q_ops, std::optional<std::string> placement,
                                           Noise2qTargetsArg noise_2q_targets);

}  // namespace kq::bind
