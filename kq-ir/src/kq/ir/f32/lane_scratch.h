#pragma once
// The lane scratch buffer: the per-thread spare amplitude list of the lane's Perm steps,
// separate from the double-precision engine's perm scratch buffer. A run's first Perm step
// takes it out, the run exchanges it with the state at every Perm step, and at the end the
// list the run does not return goes back. Only a run's calling thread touches its buffer.
#include <cstdint>

#include "kq/ir/f32/lane_state.h"

namespace kq::f32lane {

/// Takes the thread's list out of its cell, leaving an empty one: a list of exactly `len`
/// amplitudes (a cached longer list is shortened, keeping its storage; a shorter one is
/// released and replaced by `len` zero amplitudes, filled on the pool when `parallel`). Borrowing a cell that is already borrowed, or one whose thread is exiting,
/// stops the call.
StateVector32 take_lane_scratch(std::uint64_t len, bool parallel);

/// Ends a run: keeps `spare` in the thread's cell when the list held there is shorter,
/// else releases it.
void settle_lane_scratch(StateVector32 spare);

/// The list held by this thread's cell: its length and storage address (for tests).
struct LaneScratchView {
  std::uint64_t length = 0;
  const void* data = nullptr;
};
LaneScratchView lane_scratch_view();

}  // namespace kq::f32lane
