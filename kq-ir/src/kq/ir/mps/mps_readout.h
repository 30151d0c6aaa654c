#pragma once
// Reading a matrix-product state without sampling it: Pauli expectations by boundary
// contraction, the dense statevector and the right-canonical sweep; and the circuit-level
// expectations. Pauli codes: 0 I, 1 X, 2 Y, 3 Z, any other byte I.
//
// The raw contraction addresses SITES. Everything a user calls addresses QUBITS (code
// position q acts on qubit q, wherever lazy SWAPs left it) and is normalised by <psi|psi>.
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/mps/mps_state.h"

namespace kq {
class QuantumDAG;
}

namespace kq::mps {

using Codes = std::vector<std::uint8_t>;

/// <psi|P|psi> of the unnormalised state, byte k acting on site k; a shorter string is
/// padded with I. Stops the call with "pauli string length {} exceeds n_qubits {}".
Complex pauli_expval_by_site(const MPSState& state, std::span<const std::uint8_t> codes);

/// The qubit-addressed string as a site-addressed one: site perm[q] gets code q, padded
/// with I. Stops the call on a string longer than the qubit count, as above.
Codes codes_by_site(const MPSState& state, std::span<const std::uint8_t> codes);

/// `norm` (the state's <psi|psi>) when it can divide: refuses (`kind`) non-finite tensors
/// and a squared norm of 1e-300 or less, which no sound circuit produces.
std::expected<double, Error> checked_norm(const MPSState& state, double norm, ErrorKind kind);

/// <psi|P|psi> / <psi|psi> for each qubit-addressed string, in order. Every string is
/// length-checked before any contraction; refusals as `checked_norm`; stops (Interrupted)
/// when the host asks. Several strings share the left and right environments of the state,
/// so each costs only its support.
std::expected<std::vector<Complex>, Error> expectations(const MPSState& state, std::span<const Codes> strings,
                                                        ErrorKind kind);

/// True when every tensor entry is finite.
bool tensors_finite(const MPSState& state);

/// Refuses (`kind`) a state holding non-finite values, in the words every read-out of it
/// uses (a NaN or infinite gate parameter leaves such a state).
std::expected<void, Error> check_finite(const MPSState& state, ErrorKind kind);

/// The dense statevector, 2^n amplitudes: bit s of the index is site s (`by_qubit` false)
/// or bit q is qubit q (`by_qubit` true). Refuses (Memory) an allocation beyond the
/// machine's room; stops the call with "capacity overflow" above 59 qubits.
std::expected<std::vector<Complex>, Error> to_statevector(const MPSState& state, bool by_qubit);

/// Brings sites 1..n-1 into right-canonical form; site 0 then carries the norm and is the
/// centre. Telemetry and permutation are untouched; no bond grows beyond max(bond_dim, 1).
void canonicalize(MPSState& state);

/// Evolves the circuit and returns the normalised, qubit-addressed expectation of each
/// string (one evolution for all). Refusals as `evolve_mps` and `expectations` (Value),
/// Interrupted as both.
std::expected<std::vector<Complex>, Error> mps_pauli_expval_batch(const QuantumDAG& circuit, std::uint64_t bond_dim,
                                                                  std::span<const Codes> strings);

/// Evolves the circuit and returns <psi|psi> as it is (no normalisation).
std::expected<double, Error> mps_norm_sq(const QuantumDAG& circuit, std::uint64_t bond_dim);

}  // namespace kq::mps
