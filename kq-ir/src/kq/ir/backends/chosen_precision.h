#pragma once
// The statevector method's one precision choice: the double-precision run, or the
// single-precision run when KQ_F32 is "1" (decided once per process). QuantumDAG.simulate
// and simulate_to_state both run through it, so the setting means one thing for both.
#include <expected>
#include <variant>

#include "kq/ir/base/error.h"
#include "kq/ir/sv/state_vector.h"

namespace kq {

class QuantumDAG;

/// Final amplitudes in the precision that ran them.
using ChosenAmplitudes = std::variant<sv::StateVector, sv::StateVector32>;

/// The final state of `circuit` from |0...0> on the CPU: the single-precision amplitudes when
/// KQ_F32 is "1", else the double run's; refusals as those runs'.
std::expected<ChosenAmplitudes, Error> simulate_in_chosen_precision(const QuantumDAG& circuit);

}  // namespace kq
