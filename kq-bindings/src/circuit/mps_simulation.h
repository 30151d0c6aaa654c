#pragma once
// Bodies of the matrix-product-state methods of the Python class QuantumDAG: evolve_mps,
// sample_mps, mps_norm_sq and the Pauli expectations. Code lists address qubits; the
// expectations are those of the normalised state.
#include <cstdint>
#include <tuple>
#include <vector>

#include "bind/error.h"
#include "bind/to_python.h"
#include "state/mps_state.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

Result<kq::mps::MPSState> evolve_mps(const kq::QuantumDAG& dag, std::uint64_t bond_dim);

/// The sampled dict, in ascending outcome order.
Result<Owned> sample_mps(const kq::QuantumDAG& dag, std::uint64_t bond_dim, std::uint64_t shots, std::uint64_t seed);

Result<double> mps_norm_sq(const kq::QuantumDAG& dag, std::uint64_t bond_dim);

Result<std::tuple<double, double>> simulate_mps_pauli_expval(const kq::QuantumDAG& dag, std::uint64_t bond_dim,
                                                             std::vector<std::uint8_t> pauli);

Result<std::vector<std::tuple<double, double>>> simulate_mps_pauli_expval_batch(
    const kq::QuantumDAG& dag, std::uint64_t bond_dim, std::vector<std::vector<std::uint8_t>> paulis);

}  // namespace kq::bind
