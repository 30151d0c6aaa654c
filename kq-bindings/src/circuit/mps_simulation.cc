/*
 * Runs the matrix-product-state engine for a circuit at a given bond dimension. Core failures
 * become Python errors, the sampled histogram becomes a shot dict, and complex Pauli expectations
 * become (real, imag) tuples.
 */
#include "circuit/mps_simulation.h"

#include <utility>

#include "bind/shot_dict.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/mps/mps_evolution.h"
#include "kq/ir/mps/mps_readout.h"
#include "kq/ir/mps/mps_sampling.h"

namespace kq::bind {

Result<kq::mps::MPSState> evolve_mps(const kq::QuantumDAG& dag, std::uint64_t bond_dim) {
  return from_core(kq::mps::evolve_mps(dag, bond_dim));
}

Result<Owned> sample_mps(const kq::QuantumDAG& dag, std::uint64_t bond_dim, std::uint64_t shots, std::uint64_t seed) {
  auto histogram = kq::mps::sample_mps(dag, bond_dim, shots, seed);
  if (!histogram) return core_error(std::move(histogram.error()));
  return shot_dict(*histogram);
}

Result<double> mps_norm_sq(const kq::QuantumDAG& dag, std::uint64_t bond_dim) {
  return from_core(kq::mps::mps_norm_sq(dag, bond_dim));
}

Result<std::vector<std::tuple<double, double>>> simulate_mps_pauli_expval_batch(
    const kq::QuantumDAG& dag, std::uint64_t bond_dim, std::vector<std::vector<std::uint8_t>> paulis) {
  auto values = from_core(kq::mps::mps_pauli_expval_batch(dag, bond_dim, paulis));
  if (!values) return std::unexpected(std::move(values.error()));
  std::vector<std::tuple<double, double>> out;
  out.reserve(values->size());
  // Each complex expectation is split into a (real, imag) pair for Python.
  for (const auto& v : *values) out.emplace_back(v.real(), v.imag());
  return out;
}

Result<std::tuple<double, double>> simulate_mps_pauli_expval(const kq::QuantumDAG& dag, std::uint64_t bond_dim,
                                                             std::vector<std::uint8_t> pauli) {
  // A single expectation runs as a batch of one code list, and its value is the first entry of
  // that batch.
  auto values = simulate_mps_pauli_expval_batch(dag, bond_dim, {std::move(pauli)});
  if (!values) return std::unexpected(std::move(values.error()));
  return values->front();
}

}  // namespace kq::bind
