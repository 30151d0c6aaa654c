#pragma once
// The per-thread spare amplitude list of Perm steps. A run's first Perm step takes it out
// (or allocates), the run exchanges it with the state at every Perm step, and at the end
// the list the run does not return goes back, so repeated runs of one size allocate once.
// Only the calling thread of a run touches its own buffer; pool threads never do.
#include <cstdint>

#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

/// Takes the thread's list out of its cell, leaving an empty one: a list of exactly `len`
/// amplitudes (a cached longer list is shortened, keeping its storage; a shorter one is
/// replaced by `len` zero amplitudes, filled on the pool when `parallel`). Borrowing a cell
/// that is already borrowed, or one whose thread is exiting, stops the call.
StateVector take_perm_scratch(std::uint64_t len, bool parallel);

/// Ends a run: keeps `spare` in the thread's cell when it is longer than the list held
/// there, else releases it.
void settle_perm_scratch(StateVector spare);

/// The list held by this thread's cell: its length and storage address (for tests).
struct PermScratchView {
  std::uint64_t length = 0;
  const void* data = nullptr;
};
PermScratchView perm_scratch_view();

}  // namespace kq::sv
