#pragma once
// Expectation values of Pauli strings on a dense state. Three callers read them, each with
// its own summation order, and the orders are part of their results (bit for bit):
//  - the batch (QuantumDAG.simulate_pauli_expval_batch): string_value_for_batch, one sum in
//    index order;
//  - the State handle (State.expectation): string_value_for_state, partner indices taken
//    together in 64 fixed chunks;
//  - hamiltonian_expval(): per term, a complex sum in index order over any vector length.
// Every string is read through pauli_masks (base/pauli_term.h).
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// The batch's order. Re <psi|P|psi> for the string `codes` (1 X, 2 Y, 3 Z, anything else
/// I; positions past the end are I). With P|k> = c_k |k'> it sums, for k = 0, 1, ... in
/// order, the term Re(c_k psi_k) Re(psi_k') + Im(c_k psi_k) Im(psi_k'); an identity string
/// gives the squared norm. Z codes at or beyond log2(size) act on nothing.
/// Preconditions (checked before any amplitude is read): the size is a power of two and
/// every X or Y code sits below log2(size).
double string_value_for_batch(std::span<const std::complex<double>> amps, std::span<const std::uint8_t> codes);

/// Simulates `circuit` once (as `simulate_statevector`, also for an empty list) and returns
/// one expectation value per string, in input order. A string with an X or Y code at a
/// position of n or more is refused before anything is simulated (Value, the
/// ValueError of the bindings); failures of the simulation are passed on.
std::expected<std::vector<double>, Error> pauli_expectation_batch(const QuantumDAG& circuit,
                                                                    std::vector<std::vector<std::uint8_t>> strings);

/// The State handle's order. <psi|P|psi> for the string `codes` (as above), in one read of
/// the amplitudes: the partners k and k ^ flip are taken together, so the value is real by
/// construction (P is Hermitian; its imaginary part is 0, not rounding noise). An empty
/// string gives the squared norm. From n = 16 on the sum is split into 64 fixed chunks
/// whose partial sums are added in chunk order, so the bits do not depend on the number of
/// workers.
/// Preconditions: the size is 2^n and every X or Y code sits below n.
double string_value_for_state(std::span<const std::complex<double>> amps, std::span<const std::uint8_t> codes);

/// Re of the sum over terms of c_k <psi|P_k|psi>, unnormalised, by string_value_for_state;
/// 0 for no terms. Stops (Interrupted) when the host asks between terms.
/// Preconditions as for `string_value_for_state`, for every term.
std::expected<double, Error> observable_expectation(std::span<const std::complex<double>> amps,
                                                    std::span<const PauliTerm> terms);

/// hamiltonian_expval()'s order. Re(sum_t coef_t <sv|P_t|sv>) over the terms in order, with
/// qubit q = bit q of the index; per term a complex sum over every index in order. The
/// length of `sv` need not be a power of two. Fails, before reading anything, when an X or
/// Y code would flip an index out of the vector (positions from 64 on count as beyond it).
/// Stops (Interrupted) when the host asks.
std::expected<double, Error> hamiltonian_expval(std::span<const std::complex<double>> sv,
                                                std::span<const PauliTerm> terms);

}  // namespace kq::sv
