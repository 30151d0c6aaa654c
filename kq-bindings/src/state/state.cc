// Python class State: a simulated state and its back end.
#include "state/state.h"

#include <tuple>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto methods = std::tuple{};
};

}  // namespace

PyTypeObject* StateClass::type() { return class_type<StateClass, Table>(); }

}  // namespace kq::bind
