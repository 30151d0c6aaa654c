#pragma once
// Body of QuantumDAG.simulate_f32 and of simulate's single-precision branch: runs in
// single precision and hands its amplitude buffer to NumPy as complex64 without copying.
#include "bind/error.h"
#include "bind/to_python.h"
#include "kq/ir/sv/state_vector.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// The final state in single precision as a 1-D complex64 array over the run's
/// own buffer (qubit q = bit q of the index). Refusals as for `simulate_dag`.
Result<Owned> simulate_dag_f32(const kq::QuantumDAG& dag);

/// The same array over a single-precision state already run.
Owned hand_off_state32(kq::sv::StateVector32&& state);

}  // namespace kq::bind
