#pragma once
// The `shape` of a State: (2^n,) or (2^n, 2^n) with exact Python ints for every n.
#include <cstdint>

#include "bind/to_python.h"

namespace kq::bind {

/// (d,) or, when `square`, (d, d) with d = 2^n as a Python int.
Owned shape_tuple(std::uint64_t n, bool square);

}  // namespace kq::bind
