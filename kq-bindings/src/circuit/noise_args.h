#pragma once
// The noise arguments of the noisy density-matrix methods of QuantumDAG, as the call layer
// converts them, and their conversion into the core's noise model.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bind/error.h"
#include "kq/ir/dm/noise_model.h"

namespace kq::bind {

/// noise_ops: (qubit, kraus_flat) items; kraus_flat holds 8 floats per 2x2 Kraus matrix.
using NoiseOpsArg = std::vector<std::pair<std::uint64_t, std::vector<double>>>;
/// noise_2q_ops: kraus_flat lists with 32 floats per 4x4 Kraus matrix.
using Noise2qOpsArg = std::optional<std::vector<std::vector<double>>>;
/// noise_2q_targets: item i (None or an ordered pair) belongs to noise_2q_ops item i.
using Noise2qTargetsArg = std::optional<std::vector<std::optional<std::pair<std::uint64_t, std::uint64_t>>>>;

/// The noise model of the four arguments: the placement first (ValueError "unknown
/// placement ..."), then every channel in list order (ValueError naming the item for an
/// empty kraus_flat or one whose length is not a whole number of matrices). Targets beyond
/// the channel list are ignored; channels beyond a short target list fire on every pair.
Result<kq::dm::NoiseModel> noise_model_from_python(const NoiseOpsArg& noise_ops, const Noise2qOpsArg& noise_2q_ops,
                                                   const std::optional<std::string>& placement,
                                                   const Noise2qTargetsArg& noise_2q_targets);

}  // namespace kq::bind
