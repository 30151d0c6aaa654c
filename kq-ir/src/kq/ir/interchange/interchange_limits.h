#pragma once
// The largest qubit or classical-bit count a circuit file may declare, shared by the JSON
// format and the OpenQASM reader one floor up (json/, qasm/), which never include each other.
#include <cstdint>

namespace kq { inline constexpr std::uint64_t kMaxInterchangeCount = std::uint64_t{1} << 20; }
