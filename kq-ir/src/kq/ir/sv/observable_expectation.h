#pragma once
// Expectation values of observables (weighted Pauli strings) on a dense state, for the
// State handle. Each string is evaluated in one read of the amplitudes: the partners k and
// k ^ flip are taken together, so <psi|P|psi> comes out real by construction (P is
// Hermitian; its imaginary part is 0, not rounding noise).
#include <complex>
#include <cstdint>
#include <expected>
#include <span>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"

namespace kq::sv {

/// <psi|P|psi> for the string `codes` (position j acts on qubit j; 1 X, 2 Y, 3 Z, every
/// other code I; positions past the end are I). An empty string gives the squared norm.
/// From n = 16 on the sum is split into 64 fixed chunks whose partial sums are added in
/// chunk order, so the bits do not depend on the number of workers.
/// Preconditions: the size is 2^n and every X or Y code sits below n.
double pauli_string_value(std::span<const std::complex<double>> amps, std::span<const std::uint8_t> codes);

/// Re of the sum over terms of c_k <psi|P_k|psi>, unnormalised; 0 for no terms. Stops
/// (Interrupted) when the host asks between terms.
/// Preconditions as for `pauli_string_value`, for every term.
std::expected<double, Error> observable_expectation(std::span<const std::complex<double>> amps, std::span<const PauliTerm> terms);

}  // namespace kq::sv
