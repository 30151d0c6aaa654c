#pragma once
#include <cstdint>

namespace kq { inline constexpr std::uint64_t kMaxInterchangeCount = std::uint64_t{1} << 20; }
