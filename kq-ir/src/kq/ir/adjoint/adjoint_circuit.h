#pragma once
// The gate list of one gradient call: the circuit's operations in topological order with
// their parameter values filled in, forward and inverse matrices, and for every gate that
// depends on a registered parameter either its Pauli generator (bare-symbol rotations) or
// its derivative data (every other parameterised kind and expression parameters).
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/param_expr.h"

namespace kq {
class QuantumDAG;
}

namespace kq::adjoint {

/// One differentiated angle of a gate: a = (dU/dx) U^dagger (row-major, the gate's local
/// order) and d x / d name for each registered name the angle depends on.
struct AngleDerivative {
  std::vector<std::complex<double>> a;
  std::vector<std::pair<std::size_t, double>> terms;  ///< (parameter index, d x / d name)
};

struct AdjointGate {
  std::vector<std::uint64_t> qubits;  ///< in the node's order (first = most significant local bit)
  std::vector<std::complex<double>> forward, inverse;  ///< row-major, gates on 1 or 2 qubits
  Matrix forward_dense, inverse_dense;                 ///< gates on 3 or more qubits
  /// Two-qubit gates with one nonzero entry per row: the column of each row's entry
  /// (forward, then inverse); the entries are then forward[4r + col], inverse[4r + col].
  bool monomial = false;
  std::array<std::uint8_t, 4> forward_cols{}, inverse_cols{};
  /// Has a slot in the stored states: the gate depends on a registered parameter.
  bool trainable = false;
  /// Bare-symbol rotation: its generator's Pauli code (1 X, 2 Y, 3 Z) on each of its qubits,
  /// 0 otherwise; the gradient of `fast_param` then gains Im <phi|G|psi>.
  std::uint8_t generator = 0;
  std::size_t fast_param = 0;
  std::vector<AngleDerivative> angles;  ///< general path: contributions 2 Re <phi|a|psi>
};

struct AdjointCircuit {
  std::uint64_t n_qubits = 0;
  std::vector<std::string> names;  ///< the registry's names in order
  std::vector<AdjointGate> gates;
  std::uint64_t trainable_count = 0;
};

/// The missing-parameter text for the (unsorted, repeating) names.
std::string missing_parameters_text(std::vector<std::string> names);

/// Builds the gate list of `circuit` with `values`. Measure, MeasureAll and Barrier are left
/// out; a Reset is the identity. A parameter slot whose template names are all registered
/// and all given takes its value from the template (so values set by update_parameters are
/// replaced by the call's); other slots keep their current value, with remaining symbols
/// taken from `values`. Fails with Method and the missing-parameter text when a symbol is
/// left, then (Value) on circuits a whole-state run refuses (Custom, conditions, gates after
/// a measurement, a Reset after a gate).
std::expected<AdjointCircuit, Error> prepare_adjoint_circuit(const QuantumDAG& circuit, const ParamValues& values);

}  // namespace kq::adjoint
