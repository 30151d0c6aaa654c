#pragma once
// adjoint_gradient: d<H>/d name for every name of a circuit's parameter registry, by the
// adjoint method: one forward pass storing (or later recomputing) the state after every
// trainable gate, one application of the observable, and one backward sweep undoing the
// gates on the backward state. The cost is a few passes over 2^n amplitudes per gate,
// whatever the number of parameters.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq {
class QuantumDAG;
}

namespace kq::adjoint {

/// The stored states may take at most this many bytes ("cache" variant); above it the
/// states before each gate are recomputed by undoing gates ("recompute" variant).
inline constexpr std::uint64_t kCacheLimitBytes = std::uint64_t{1} << 29;

struct AdjointResult {
  std::vector<std::string> names;  ///< the registry's names in order
  std::vector<double> gradients;   ///< one per name
};

/// Gradient of sum_t Re(c_t) <psi|P_t|psi>, psi the circuit run on |0...0> with `values`,
/// with respect to every registered parameter; the circuit is not changed. Failures: Method
/// with the missing-parameter text (before anything is allocated) or for an X/Y code beyond
/// the qubits; Value for circuits a whole-state run refuses; Memory when the buffers do not
/// fit; Interrupted when the host asks the call to stop. With KQ_ADJ_TRACE set, one timing
/// line goes to standard error.
std::expected<AdjointResult, Error> adjoint_gradient(const QuantumDAG& circuit, std::span<const PauliTerm> observable,
                                                     const ParamValues& values);

/// As adjoint_gradient with another limit on the stored states' bytes, so that tests can
/// take either variant at any size.
std::expected<AdjointResult, Error> adjoint_gradient_with_limit(const QuantumDAG& circuit,
                                                                std::span<const PauliTerm> observable,
                                                                const ParamValues& values,
                                                                std::uint64_t cache_limit_bytes);

/// "cache" when S trainable gates of 2^n amplitudes fit the cache limit, else "recompute".
bool cache_variant(std::uint64_t trainable_gates, std::uint64_t n_qubits,
                   std::uint64_t cache_limit_bytes = kCacheLimitBytes);

}  // namespace kq::adjoint
