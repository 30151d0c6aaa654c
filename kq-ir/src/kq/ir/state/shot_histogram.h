#pragma once
// The result of every sampling operation of a whole-state or per-shot run.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kq {

/// Outcome bit string (qubit n - 1 first, qubit 0 last) -> number of shots that drew it.
/// Partial histograms merge by adding counts.
using ShotHistogram = std::unordered_map<std::string, std::uint64_t>;

}  // namespace kq
