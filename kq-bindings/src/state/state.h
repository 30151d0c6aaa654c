#pragma once
// Python class State: a simulated state and its back end.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; state.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/state/state_handle.h"

namespace kq::bind {

struct StateClass {
  static constexpr const char* name = "State";
  static constexpr Family family = Family::Circuit;
  using Core = kq::StateHandle;
  static PyTypeObject* type();
};

template <>
struct ClassOf<StateClass::Core> {
  using type = StateClass;
};

}  // namespace kq::bind
