#pragma once
// Weighted Pauli expectation value of a statevector the caller already holds. It keeps
// its own summation order (per term, over every index in order), apart from pauli_expectation.
#include <complex>
#include <expected>
#include <span>
#include <string>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"

namespace kq::sv {

/// Re(sum_t coef_t <sv|P_t|sv>) over the terms in order, with qubit q = bit q of the index.
/// The length of `sv` need not be a power of two. Fails, before reading anything, when
/// an X or Y code would flip an index out of the vector (positions from 64 on count as
/// beyond it). Stops (Interrupted) when the host asks.
std::expected<double, Error> hamiltonian_expval(std::span<const std::complex<double>> sv,
                                                      std::span<const kq::PauliTerm> terms);

}  // namespace kq::sv
