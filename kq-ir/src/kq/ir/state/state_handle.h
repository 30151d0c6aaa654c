#pragma once
// The value behind a Python `State`: the back end it owns and, for a state made by the
// "mps" method, that run's truncation telemetry. Nothing in it changes after creation.
#include <cstdint>
#include <memory>
#include <optional>

#include "kq/ir/state/state_backend.h"

namespace kq {

/// Telemetry of a matrix-product-state run.
struct TruncationStats {
  double discarded_weight = 0.0;      ///< sum of the weights discarded by all two-qubit steps
  double max_discarded_weight = 0.0;  ///< the largest single discard
  std::uint64_t truncation_events = 0;
  double fidelity_lower_bound = 1.0;  ///< the state's own bound (MPSState::fidelity_lower_bound)
};

struct StateHandle {
  std::unique_ptr<StateBackend> backend;
  std::optional<TruncationStats> truncation;  ///< present only for the "mps" method
};

}  // namespace kq
