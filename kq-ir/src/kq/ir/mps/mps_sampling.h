#pragma once
// Sampling all qubits of a right-canonical matrix-product state by sequential conditional
// sampling from site 0 upwards. Shot i uses its own generator seeded with seed + i
// (wrapping), so the histogram is the same for any split of the shots over the pool.
#include <cstdint>
#include <expected>

#include "kq/ir/base/error.h"
#include "kq/ir/mps/mps_state.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq {
class QuantumDAG;
}

namespace kq::mps {

/// Key order of a histogram.
enum class KeyOrder : std::uint8_t {
  BySite,   ///< position p holds site n-1-p
  ByQubit,  ///< position p holds qubit n-1-p (the module's usual order)
};

/// Draws `shots` outcomes of every site. Precondition for a correct sample: sites 1..n-1
/// are right-canonical (`canonicalize`); not checked. Refuses (`kind`) a state holding
/// non-finite values; stops (Interrupted) when the host asks. A state on zero qubits
/// gives {"": shots} (nothing for 0 shots).
std::expected<ShotHistogram, Error> sample(const MPSState& state, std::uint64_t shots, std::uint64_t seed,
                                           KeyOrder order, ErrorKind kind);

/// Evolves the circuit, canonicalises and samples, keys in qubit order. Refusals as
/// `evolve_mps` and `sample` (Value).
std::expected<ShotHistogram, Error> sample_mps(const QuantumDAG& circuit, std::uint64_t bond_dim,
                                               std::uint64_t shots, std::uint64_t seed);

}  // namespace kq::mps
