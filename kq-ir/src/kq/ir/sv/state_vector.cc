#include "kq/ir/sv/state_vector.h"

#include <algorithm>

#include "kq/ir/base/pool.h"

namespace kq::sv {

StateVector zero_filled_state(std::uint64_t len, bool parallel) {
  StateVector v;
  v.resize(len);
  constexpr std::uint64_t kPieces = 16;
  const std::uint64_t piece = (len + kPieces - 1) / kPieces;
  pool::parallel_for(
      0, kPieces,
      [&](std::uint64_t c) {
        const std::uint64_t b = std::min(len, c * piece);
        const std::uint64_t e = std::min(len, b + piece);
        std::fill(v.data() + b, v.data() + e, cd(0.0, 0.0));
      },
      parallel);
  return v;
}

}  // namespace kq::sv
