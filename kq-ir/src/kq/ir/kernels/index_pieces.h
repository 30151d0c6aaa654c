#pragma once
// Range splitting shared by the parallel index and fused-block kernels: an index range is
// cut into contiguous pieces, each run in ascending order by one worker. The kernels are
// written so that any split gives the same result; the split only balances the load.
#include <algorithm>
#include <cstdint>

#include "kq/ir/base/pool.h"

namespace kq {

/// Pieces handed to each worker; more than one so that uneven pieces even out.
inline constexpr std::uint64_t kPiecesPerWorker = 8;

/// Calls body(lo, hi) for contiguous pieces [lo, hi) covering [0, n), each piece's indices
/// to be processed in ascending order. With `parallel` false, or one worker, or n < 2, the
/// whole range is one piece run on the calling thread. Pieces must write disjoint data.
template <typename Body>
void for_each_piece(std::uint64_t n, Body&& body, bool parallel = true) {
  if (n == 0) return;
  const auto workers = static_cast<std::uint64_t>(pool::worker_count());
  if (!parallel || workers < 2 || n < 2 || pool::in_worker()) {
    body(std::uint64_t{0}, n);
    return;
  }
  const std::uint64_t wanted = std::min(n, workers * kPiecesPerWorker);
  const std::uint64_t size = (n + wanted - 1) / wanted;
  const std::uint64_t pieces = (n + size - 1) / size;
  pool::parallel_for(
      0, pieces,
      [&](std::uint64_t c) {
        const std::uint64_t lo = c * size;
        body(lo, std::min(n, lo + size));
      },
      true);
}

}  // namespace kq
