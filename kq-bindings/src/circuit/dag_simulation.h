#pragma once
// Bodies of the statevector simulation methods of the Python class QuantumDAG: simulate,
// simulate_msb, simulate_on and simulate_and_sample. Each reads the circuit, runs the
// double-precision engine and hands its amplitude buffer to NumPy without copying (the
// bit-reversed form of simulate_msb is a second buffer, handed over the same way).
#include <cstdint>
#include <string>

#include "bind/error.h"
#include "bind/to_python.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// The final state as a 1-D complex128 array over the engine's own buffer (qubit q = bit
/// q of the index). Circuits that need per-shot runs raise ValueError, states that do not
/// fit in memory MemoryError.
Result<Owned> simulate_dag(const kq::QuantumDAG& dag);

/// As `simulate_dag`, with the bit order reversed: qubit 0 is the most significant bit.
Result<Owned> simulate_dag_msb(const kq::QuantumDAG& dag);

/// `simulate_dag` on a named device: "cpu" only; "gpu" and unknown names raise RuntimeError.
Result<Owned> simulate_dag_on(const kq::QuantumDAG& dag, std::string device);

/// Simulates and draws `shots` basis states with a generator seeded by `seed`; the
/// amplitudes never reach Python. The dict is in ascending outcome order.
Result<Owned> simulate_dag_and_sample(const kq::QuantumDAG& dag, std::uint64_t shots, std::uint64_t seed);

}  // namespace kq::bind
