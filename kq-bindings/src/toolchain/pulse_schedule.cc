// Python class PulseSchedule: pulse instructions per channel.
#include "toolchain/pulse_schedule.h"

#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor = ctor<&unbuilt_constructor<PulseScheduleClass, Any>>("(name)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around pulse schedules.";
};

}  // namespace

PyTypeObject* PulseScheduleClass::type() { return class_type<PulseScheduleClass, Table>(); }

}  // namespace kq::bind
