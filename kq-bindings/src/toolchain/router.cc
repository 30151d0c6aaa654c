// Python class Router: SABRE routing onto a coupling map.
#include "toolchain/router.h"

#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor = ctor<&unbuilt_constructor<RouterClass, Any>>("(coupling)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around the SABRE router.";
};

}  // namespace

PyTypeObject* RouterClass::type() { return class_type<RouterClass, Table>(); }

}  // namespace kq::bind
