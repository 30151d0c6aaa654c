#pragma once
// Classes whose core type has not landed: their stand-in core value, and their constructor
// body, which matches the arguments against the final signature, then refuses the call.
#include <fmt/format.h>

#include "bind/error.h"

namespace kq::bind {

/// Stand-in core value of a class whose core type has not landed yet; N keeps the core
/// types distinct per class.
template <int N>
struct Unbuilt {};

template <class Cls, class... Args>
Result<typename Cls::Core> unbuilt_constructor(Args...) {
  return not_implemented(fmt::format("{} is not available in this build yet", Cls::name));
}

}  // namespace kq::bind
