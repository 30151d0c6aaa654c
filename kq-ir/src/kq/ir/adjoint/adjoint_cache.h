#pragma once
// AdjointCache: the per-thread buffer of stored intermediate states. A gradient call takes
// it at the start and puts a buffer back at the end, so repeated calls on one thread reuse
// up to 512 MiB instead of allocating it each time. It never shrinks and is never cleared;
// it is released when the thread ends. Only the calling thread touches it (pool workers
// never do).
#include "kq/ir/adjoint/amp_buffer.h"

namespace kq::adjoint {

class AdjointCache {
 public:
  /// Takes this thread's buffer out of the cell (leaving an empty one). Stops the call when
  /// the cell is already taken (a call never re-enters itself on one thread).
  static AmpBuffer take();

  /// Puts `buffer` into this thread's cell, releasing what the cell held. Stops the call
  /// when the cell was not taken.
  static void put_back(AmpBuffer buffer);

  /// Capacity of this thread's buffer while not taken, in amplitudes (for tests).
  static std::uint64_t held_capacity();
};

/// Takes the cell for one call and puts `kept` back on every way out of the call.
class CacheLease {
 public:
  CacheLease() : taken(AdjointCache::take()) {}
  CacheLease(const CacheLease&) = delete;
  CacheLease& operator=(const CacheLease&) = delete;
  /// Gives back the larger of the two, so the kept capacity never shrinks.
  ~CacheLease() { AdjointCache::put_back(std::move(kept.capacity() >= taken.capacity() ? kept : taken)); }

  AmpBuffer taken;  ///< what the cell held; the call moves it into `kept` or releases it
  AmpBuffer kept;   ///< what goes back into the cell
};

}  // namespace kq::adjoint
