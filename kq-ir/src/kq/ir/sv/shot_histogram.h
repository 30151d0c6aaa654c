#pragma once
// The result of every statevector sampling operation.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kq::sv {

/// Outcome bit string (qubit n - 1 first, qubit 0 last) -> number of shots that drew it.
/// Partial histograms merge by adding counts.
using ShotHistogram = std::unordered_map<std::string, std::uint64_t>;

}  // namespace kq::sv
