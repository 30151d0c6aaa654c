#pragma once
// Python class CouplingMap: device connectivity.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; coupling_map.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/router/coupling_map.h"

namespace kq::bind {

struct CouplingMapClass {
  static constexpr const char* name = "CouplingMap";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::router::CouplingMap;
  static PyTypeObject* type();
};

template <>
struct ClassOf<CouplingMapClass::Core> {
  using type = CouplingMapClass;
};

}  // namespace kq::bind
