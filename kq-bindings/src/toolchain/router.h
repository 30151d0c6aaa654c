#pragma once
// Python class Router: SABRE routing onto a coupling map.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; router.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "unbuilt.h"

namespace kq::bind {

struct RouterClass {
  static constexpr const char* name = "Router";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<8>;  // the router's own CouplingMap
  static PyTypeObject* type();
};

template <>
struct ClassOf<RouterClass::Core> {
  using type = RouterClass;
};

}  // namespace kq::bind
