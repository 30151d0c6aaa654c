#pragma once
// Expectation values of Pauli strings on a dense state, and the batch entry point that
// simulates a circuit once and evaluates a list of strings on its final state.
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// Pauli codes, one byte per position: position l acts on qubit l.
inline constexpr std::uint8_t kPauliX = 1;
inline constexpr std::uint8_t kPauliY = 2;
inline constexpr std::uint8_t kPauliZ = 3;

/// Re <psi|P|psi> for the string `codes` (1 X, 2 Y, 3 Z, anything else I; positions past
/// the end are I). With P|k> = c_k |k'> it sums, for k = 0, 1, ... in order, the term
/// Re(c_k psi_k) Re(psi_k') + Im(c_k psi_k) Im(psi_k'); an identity string gives the
/// squared norm. Z codes at or beyond log2(size) act on nothing.
/// Preconditions (checked before any amplitude is read): the size is a power of two and
/// every X or Y code sits below log2(size).
double pauli_expectation(std::span<const std::complex<double>> amps, std::span<const std::uint8_t> codes);

/// The first position of an X or Y code at or beyond `n_qubits` (such a code flips a bit
/// the state does not have), or -1 when there is none.
std::int64_t first_flip_beyond(std::span<const std::uint8_t> codes, std::uint64_t n_qubits);

/// Simulates `circuit` once (as `simulate_statevector`, also for an empty list) and returns
/// one expectation value per string, in input order. A string with an X or Y code at a
/// position of n or more is refused before anything is simulated (Value, the
/// ValueError of the bindings); failures of the simulation are passed on.
std::expected<std::vector<double>, Error> pauli_expectation_batch(const QuantumDAG& circuit,
                                                                    std::vector<std::vector<std::uint8_t>> strings);

}  // namespace kq::sv
