/*
 * Builds the two Layout constructors, each filling logical_to_physical and its inverse
 * physical_to_logical so that both stay in step.
 */
#include "kq/router/layout.h"

#include <numeric>

#include "kq/ir/base/failure.h"

namespace kq::router {

Layout Layout::identity(std::uint64_t n) {
  Layout layout;
  layout.logical_to_physical.resize(n);
  std::iota(layout.logical_to_physical.begin(), layout.logical_to_physical.end(), std::uint64_t{0});
  // The identity permutation is its own inverse, so a copy gives the other direction.
  layout.physical_to_logical = layout.logical_to_physical;
  return layout;
}

Layout Layout::from_permutation(std::vector<std::uint64_t> perm) {
  const std::uint64_t n = perm.size();
  Layout layout;
  layout.physical_to_logical.assign(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Checked before the write, so an entry at or above n stops the call.
    KQ_CHECK(perm[i] < n, "index out of bounds: the len is {} but the index is {}", n, perm[i]);
    layout.physical_to_logical[perm[i]] = i;
  }
  // Moved only after the loop, because the loop reads perm.
  layout.logical_to_physical = std::move(perm);
  return layout;
}

}  // namespace kq::router
