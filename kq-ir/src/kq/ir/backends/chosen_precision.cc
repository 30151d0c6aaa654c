/*
 * Runs the single-precision statevector simulation when sv::f32_requested() is true and the
 * double-precision one otherwise. It wraps the final amplitudes in the matching ChosenAmplitudes
 * alternative and passes either run's error through unchanged.
 */
#include "kq/ir/backends/chosen_precision.h"

#include <utility>

#include "kq/ir/sv/single_precision_run.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq {

std::expected<ChosenAmplitudes, Error> simulate_in_chosen_precision(const QuantumDAG& circuit) {
  if (sv::f32_requested()) {
    auto narrow = sv::simulate_statevector_f32(circuit);
    if (!narrow) return std::unexpected(std::move(narrow.error()));
    return ChosenAmplitudes{std::move(*narrow)};
  }
  auto wide = sv::simulate_statevector(circuit);
  if (!wide) return std::unexpected(std::move(wide.error()));
  return ChosenAmplitudes{std::move(*wide)};
}

}  // namespace kq
