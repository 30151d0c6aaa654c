#pragma once
// Body of QuantumDAG.simulate_f32 and of simulate's single-precision branch: runs the
// single-precision lane and hands its amplitude buffer to NumPy as complex64 without copying.
#include "bind/error.h"
#include "bind/to_python.h"
#include "kq/ir/f32/lane_state.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// The final state from the single-precision lane as a 1-D complex64 array over the lane's
/// own buffer (qubit q = bit q of the index). Refusals as for `simulate_dag`.
Result<Owned> simulate_dag_f32(const kq::QuantumDAG& dag);

/// The same array over a lane state already run.
Owned hand_off_lane_state(kq::f32lane::StateVector32&& state);

}  // namespace kq::bind
