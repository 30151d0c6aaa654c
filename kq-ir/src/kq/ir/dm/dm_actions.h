#pragma once
// A circuit as the list of actions a density-matrix run applies, each on one or two qubits.
// Both runs (noiseless and noisy) read this list, so they treat every operation alike:
//   - a gate on one or two qubits is its unitary;
//   - Reset is the reset channel {|0><0|, |0><1|};
//   - a measurement followed, later on its qubit, by a gate or a Reset is the
//     non-selective measurement {|0><0|, |1><1|} (the state after it is a mixture);
//   - a terminal measurement is the identity (it changes nothing a reader of rho sees
//     beyond what sampling it does), but still carries its qubit's noise;
//   - MeasureAll is a measurement of every qubit in ascending order;
//   - Barrier is skipped.
// Classically conditioned operations, Custom operations and operations on three or more
// qubits are refused (Value) while the list is built, before any state exists.
#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/dm/superop.h"

namespace kq {
class QuantumDAG;
}

namespace kq::dm {

enum class DmActionKind : std::uint8_t {
  Gate,      ///< unitary `u1` (one qubit) or `u2` (two qubits)
  Reset,     ///< rho -> |0><0| rho |0><0| + |0><1| rho |1><0|
  Dephase,   ///< rho -> P0 rho P0 + P1 rho P1
  Identity,  ///< a terminal measurement
};

/// One action on `qubits[0]` (and `qubits[1]` when `n_qubits` = 2; first-named = high bit).
struct DmAction {
  DmActionKind kind = DmActionKind::Gate;
  unsigned n_qubits = 1;
  std::array<std::uint64_t, 2> qubits{};
  Mat2 u1{};
  Mat4 u2{};
};

/// The actions of `circuit` in topological order. Stops the call on an unbound parameter.
std::expected<std::vector<DmAction>, Error> density_actions(const QuantumDAG& circuit);

/// The one-qubit channel of a non-Gate one-qubit action (identity for Identity), or U (x)
/// conj(U) for a one-qubit Gate.
Superop1q action_superop_1q(const DmAction& action);

}  // namespace kq::dm
