/*
 * Instantiates the shared per-thread scratch cell for c32 under a tag of its own, which keeps this
 * cell separate; the three functions forward to it.
 */
#include "kq/ir/f32/lane_scratch.h"

#include <utility>

namespace kq::f32lane {
namespace {

struct LaneScratchTag {
  static constexpr const char* kName = "lane scratch buffer";
};
using LaneScratch = sv::ThreadScratch<c32, LaneScratchTag>;

}  // namespace

StateVector32 take_lane_scratch(std::uint64_t len, bool parallel) { return LaneScratch::take(len, parallel); }

void settle_lane_scratch(StateVector32 spare) { LaneScratch::settle(std::move(spare)); }

sv::PermScratchView lane_scratch_view() { return LaneScratch::view(); }

}  // namespace kq::f32lane
