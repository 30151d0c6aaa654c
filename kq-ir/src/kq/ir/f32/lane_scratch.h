#pragma once
// The lane scratch buffer: the per-thread spare amplitude list of the lane's Perm steps. A
// run's first Perm step takes it out, the run exchanges it with the state at every Perm
// step, and at the end the list the run does not return goes back. It is a cell of its own,
// never sharing storage with the double-precision engine's perm scratch buffer; only a
// run's calling thread touches its buffer.
#include <cstdint>

#include "kq/ir/f32/lane_state.h"
#include "kq/ir/sv/perm_scratch.h"

namespace kq::f32lane {

/// Takes the thread's list out of its cell, leaving an empty one: exactly `len` amplitudes
/// (a cached longer list keeps its storage; a shorter one is replaced by `len` zeros).
/// A second borrow, or a borrow while the thread exits, stops the call.
StateVector32 take_lane_scratch(std::uint64_t len, bool parallel);

/// Ends a run: keeps `spare` in the thread's cell when the list held there is shorter,
/// else releases it.
void settle_lane_scratch(StateVector32 spare);

/// The list held by this thread's cell: its length and storage address (for tests).
sv::PermScratchView lane_scratch_view();

}  // namespace kq::f32lane
