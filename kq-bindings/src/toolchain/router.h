#pragma once
// Python class Router: SABRE routing onto a coupling map.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; router.cc holds the bodies and ends in the tables.
#include <cstdint>
#include <optional>
#include <vector>

#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/router/coupling_map.h"

namespace kq::bind {

/// The router's own copy of its map, and the layouts of its last successful route. route
/// borrows the router shared (the map never changes), so the layouts sit in an interior
/// cell; every call holds the interpreter lock, which orders the writes.
struct RouterCore {
  struct Layouts {
    std::vector<std::uint64_t> initial;
    std::vector<std::uint64_t> final;
    std::uint64_t swaps = 0;
  };
  kq::router::CouplingMap map;
  mutable std::optional<Layouts> last_routing;
};

struct RouterClass {
  static constexpr const char* name = "Router";
  static constexpr Family family = Family::Toolchain;
  using Core = RouterCore;
  static PyTypeObject* type();
};

template <>
struct ClassOf<RouterClass::Core> {
  using type = RouterClass;
};

}  // namespace kq::bind
