#pragma once
// The statevector with the bit order reversed (qubit 0 = most significant bit of the
// index), the form QuantumDAG.simulate_msb returns.
#include <expected>

#include "kq/ir/sv/state_vector.h"
#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// b[rev_n(i)] = a[i]: bit q of i becomes bit n - 1 - q. A pure permutation, so exact.
/// Precondition: a holds 2^n amplitudes, n <= 64.
StateVector reversed_bit_order(const StateVector& a, unsigned n);

/// `simulate_statevector` with the bit order reversed. Refuses what it refuses, and a
/// second buffer that does not fit memory (memory); the engine's own buffer is
/// released before the reversed one is returned.
std::expected<StateVector, Error> simulate_statevector_msb(const QuantumDAG& circuit);

}  // namespace kq::sv
