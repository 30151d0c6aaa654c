#include "kq/ir/f32/lane_state.h"

#include <algorithm>

#include "kq/ir/base/pool.h"

namespace kq::f32lane {

StateVector32 zero_filled_state32(std::uint64_t len, bool parallel) {
  StateVector32 v;
  v.resize(len);
  constexpr std::uint64_t kPieces = 16;
  const std::uint64_t piece = (len + kPieces - 1) / kPieces;
  pool::parallel_for(
      0, kPieces,
      [&](std::uint64_t c) {
        const std::uint64_t b = std::min(len, c * piece);
        const std::uint64_t e = std::min(len, b + piece);
        std::fill(v.data() + b, v.data() + e, c32(0.0F, 0.0F));
      },
      parallel);
  return v;
}

}  // namespace kq::f32lane
