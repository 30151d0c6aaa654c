#pragma once
// Fuses every maximal run of one-qubit gates on a qubit into one U gate and rebuilds the
// circuit.
#include <array>
#include <optional>

#include "kq/compiler/pass.h"

namespace kq::compiler {

/// A 2x2 complex matrix, row-major: {m00, m01, m10, m11}.
using Mat2 = std::array<Complex, 4>;

/// The U(θ, φ, λ) angles of an accumulated run `m`, or none when the run is the identity
/// up to a phase (no angle above 1e-6): θ = 2 acos(min(|m00|, 1)); below 1e-6, θ = φ = 0
/// and λ = arg m11 − arg m00 (zeroed below 1e-6); else φ = arg m10 − arg m00 and
/// λ = arg m01 − arg m00 − π. Differences are not wrapped.
std::optional<std::array<double, 3>> fused_u_angles(const Mat2& m);

/// Walks the topological order with one accumulator per qubit: a one-qubit gate multiplies
/// its matrix onto its qubit's run from the left; a measurement, reset, multi-qubit gate or
/// conditioned gate first flushes the runs on its qubits (a U gate each, in qubit order) and
/// is then copied as it stands (condition, classical bits, template). Barriers are dropped.
/// At the end every run left is flushed in ascending qubit order. The circuit is rebuilt
/// from this list with its counts, metadata and parameter names. Stops on a fused gate with
/// an unbound symbol, and with "Matrix index out of bounds." on a one-qubit gate without a
/// 2x2 matrix (a one-qubit Custom).
class GateFusion final : public Pass {
 public:
  std::string_view name() const override { return "GateFusion"; }
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
