/*
 * Binds the shared executor and driver to the DoublePrecision policy and adds device selection on
 * top of them. DoublePrecision's planned hook writes the plan dump to standard error when a dump
 * is requested; the single-precision run has no such hook.
 */
#include "kq/ir/sv/statevector_run.h"

#include <cstdio>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/plan/plan_dump.h"
#include "kq/ir/sv/double_precision.h"
#include "kq/ir/sv/plan_executor.h"

namespace kq::sv {

void DoublePrecision::planned(const plan::ExecutionPlan& plan, std::uint64_t n) {
  if (!plan::plan_dump_requested()) return;
  const std::string text = plan::plan_dump_text(plan, n);
  // A short write or a failed flush both count as failure, so a dump cut off by a closed or full
  // stream stops the run through KQ_CHECK.
  const bool ok = std::fwrite(text.data(), 1, text.size(), stderr) == text.size() && std::fflush(stderr) == 0;
  KQ_CHECK(ok, "writing the plan dump to standard error failed");
}

void execute_plan(const plan::ExecutionPlan& plan, StateVector& state, std::uint64_t n, bool parallel) {
  execute_plan_with<DoublePrecision>(plan, state, n, parallel);
}

std::expected<StateVector, Error> simulate_statevector(const QuantumDAG& circuit) {
  return simulate_with<DoublePrecision>(circuit);
}

std::expected<StateVector, Error> simulate_on_device(const QuantumDAG& circuit, std::string_view device) {
  if (device == "cpu") return simulate_statevector(circuit);
  if (device == "gpu") {
    return std::unexpected(Error{ErrorKind::Runtime,
                                   "GPU support not compiled. Rebuild the module with its GPU feature enabled to "
                                   "run on 'gpu'."});
  }
  // Any other name, the empty string included, is echoed inside the message so the caller sees
  // exactly what was passed.
  return std::unexpected(
      Error{ErrorKind::Runtime, fmt::format("Unknown device '{}'. Use 'cpu' or 'gpu'.", device)});
}

}  // namespace kq::sv
