// Python class CouplingMap: device connectivity.
#include "toolchain/coupling_map.h"

#include <tuple>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around a hardware coupling map.";
};

}  // namespace

PyTypeObject* CouplingMapClass::type() { return class_type<CouplingMapClass, Table>(); }

}  // namespace kq::bind
