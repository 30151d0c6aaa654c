#include "kq/ir/f32/lane_switches.h"

#include "kq/ir/base/setting_table.h"

namespace kq::f32lane {

// Reads the KQ_F32 flag through the shared settings table.
bool f32_requested() { return settings::flag<"KQ_F32">(); }

}  // namespace kq::f32lane
