#pragma once
// The full 2^n x 2^n unitary of a circuit: the product, in topological order, of the
// matrices its operations have on the whole register (the last operation leftmost).
#include <complex>
#include <cstdint>
#include <expected>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::sv {

/// Largest qubit count of a circuit unitary: 4^30 entries reach 2^60.
inline constexpr std::uint64_t kMaxUnitaryQubits = 29;

/// A dense unitary of side `dim`, stored column by column: entry (r, c) at r + c * dim,
/// qubit q = bit q of both indices.
struct CircuitUnitary {
  std::vector<std::complex<double>> entries;
  std::uint64_t dim = 0;

  std::complex<double> operator()(std::uint64_t r, std::uint64_t c) const { return entries[r + c * dim]; }
};

/// The unitary U = G_last ... G_first of `circuit`. Every operation with a matrix enters
/// with it, whatever its arity (first listed qubit = most significant local bit, as in
/// the gate matrices); Measure, MeasureAll, Reset and Barrier enter as the identity.
/// Column c is |c> run through the circuit's gates with the statevector's gate
/// application, so U agrees with the statevector run column by column.
/// Refuses (Value) what a whole-state run refuses (classical conditions, a reset
/// after a gate, a gate after a measurement, Custom operations) and (Memory) a matrix
/// that does not fit the machine, before allocating. n > 29 stops the call ("capacity
/// overflow"); an unbound parameter stops it with the circuit model's message.
std::expected<CircuitUnitary, Error> unitary_matrix(const QuantumDAG& circuit);

}  // namespace kq::sv
