#include "kq/ir/f32/lane_switches.h"

#include <atomic>
#include <cstdint>

#include "kq/ir/base/settings.h"

namespace kq::f32lane {
namespace {

// 0 undecided, 1 on, 2 off.
std::atomic<std::uint8_t> f32_switch{0};
std::atomic<std::uint8_t> pair_v2_switch{0};

bool decide(std::atomic<std::uint8_t>& cell, const char* name) {
  const std::uint8_t d = cell.load(std::memory_order_relaxed);
  if (d != 0) return d == 1;
  const bool on = settings::is_exactly(name, "1");
  cell.store(on ? 1 : 2, std::memory_order_relaxed);
  return on;
}

}  // namespace

bool f32_requested() { return decide(f32_switch, "KQ_F32"); }

bool pair_v2_f32_requested() { return decide(pair_v2_switch, "KQ_PAIR_V2_F32"); }

}  // namespace kq::f32lane
