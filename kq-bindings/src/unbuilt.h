#pragma once
// Constructor body of a class whose core type has not landed: the arguments are matched
// against the final signature, then the call is refused.
#include <fmt/format.h>

#include "bind/error.h"

namespace kq::bind {

template <class Cls, class... Args>
Result<typename Cls::Core> unbuilt_constructor(Args...) {
  return not_implemented(fmt::format("{} is not available in this build yet", Cls::name));
}

}  // namespace kq::bind
