/*
 * Builds zero-filled lane states through the shared sv::zero_filled for c32.
 */
#include "kq/ir/f32/lane_state.h"

namespace kq::f32lane {

StateVector32 zero_filled_state32(std::uint64_t len, bool parallel) { return sv::zero_filled<c32>(len, parallel); }

}  // namespace kq::f32lane
