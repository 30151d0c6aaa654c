/*
 * Checks that the period is a power of two of at least 2, then grows the vector by three entries
 * and fills them through append_copies.
 */
#include "kq/ir/f32/phase_table32.h"

#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"

namespace kq::f32lane {

PhaseTable32 PhaseTable32::from_period(std::vector<c32> period) {
  const std::size_t p = period.size();
  KQ_CHECK(p >= 2 && std::has_single_bit(p), "phase table period {} is not a power of two >= 2", p);
  PhaseTable32 t{std::move(period)};
  t.entries.resize(p + kPhaseTable32Copies);
  append_copies(t.entries.data(), p);
  return t;
}

}  // namespace kq::f32lane
