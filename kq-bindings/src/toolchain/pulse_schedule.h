#pragma once
// Python class PulseSchedule: pulse instructions per channel.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; pulse_schedule.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/pulse/pulse_schedule.h"

namespace kq::bind {

struct PulseScheduleClass {
  static constexpr const char* name = "PulseSchedule";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::pulse::PulseSchedule;
  static PyTypeObject* type();
};

template <>
struct ClassOf<PulseScheduleClass::Core> {
  using type = PulseScheduleClass;
};

}  // namespace kq::bind
