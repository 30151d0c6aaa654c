/*
 * Holds one amplitude buffer per thread in a thread_local cell with a borrowed flag. take empties
 * the cell and sets the flag, and put_back refills it and clears the flag. Each take must
 * therefore be followed by exactly one put_back on the same thread.
 */
#include "kq/ir/adjoint/adjoint_cache.h"

#include <utility>

#include "kq/ir/base/failure.h"

namespace kq::adjoint {
namespace {

struct Cell {
  AmpBuffer buffer;
  bool borrowed = false;
};

Cell& cell() {
  thread_local Cell c;
  return c;
}

}  // namespace

AmpBuffer AdjointCache::take() {
  Cell& c = cell();
  KQ_CHECK(!c.borrowed, "adjoint cache already borrowed on this thread");
  c.borrowed = true;
  return std::exchange(c.buffer, AmpBuffer{});
}

void AdjointCache::put_back(AmpBuffer buffer) {
  Cell& c = cell();
  KQ_CHECK(c.borrowed, "adjoint cache returned without being taken");
  c.buffer = std::move(buffer);  // the empty placeholder goes
  c.borrowed = false;
}

std::uint64_t AdjointCache::held_capacity() { return cell().buffer.capacity(); }

}  // namespace kq::adjoint
