#pragma once
// Run times of the statevector executors per step kind, for benchmarks and tests only: one
// process-wide accumulator, switched on, read and cleared through the module's testing
// hooks. Off (the default) a step pays one relaxed atomic load and nothing else.
//
// A run is timed by a `RunTimer` at the top of `execute_plan`, each step by a `StepTimer`
// around its body; the per-kind sums then add up to nearly the run's wall time (what is left
// is the loop itself and the release of the Perm scratch). Switch the clock between runs:
// a run that sees it switched on part-way is counted in part.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "kq/ir/plan/plan_step.h"

namespace kq::sv {

inline constexpr std::size_t kStepKindCount = 6;

/// Per-kind values in the kinds' listing order (Gate, Diag1, Diag2, Phase, Fused, Perm).
using PerKind = std::array<std::uint64_t, kStepKindCount>;

/// What the clock summed since it was last cleared.
struct StepClockTotals {
  PerKind ns{};     ///< monotonic-clock nanoseconds per step kind
  PerKind steps{};  ///< steps per kind
  std::uint64_t run_ns = 0;  ///< summed wall time of whole runs
  std::uint64_t runs = 0;
};

namespace detail {
extern std::atomic<bool> step_clock_on;

inline std::uint64_t clock_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace detail

/// True while the clock records.
inline bool step_clock_enabled() { return detail::step_clock_on.load(std::memory_order_relaxed); }

/// Switches recording on or off; the sums stay as they are.
void set_step_clock(bool on);

/// The sums so far.
StepClockTotals step_clock_totals();

/// Sets every sum and count to zero.
void clear_step_clock();

/// Adds one step of `kind` that took `ns`.
void record_step(plan::StepKind kind, std::uint64_t ns);

/// Adds a batch of consecutive steps run together (one parallel region, say) that took `ns`
/// in all, holding counts[k] steps of kind k. Their time cannot be told apart, so it is split
/// among the kinds in proportion to their step counts: kind k gets ns * counts[k] / total,
/// rounded down, and the last kind present also takes what rounding left over, so the split
/// adds up to `ns` exactly and the per-kind sums still add up to the run's wall time.
/// Example: 900 ns over {Gate: 1, Fused: 2} gives Gate 300 ns and Fused 600 ns. A batch of
/// no steps records nothing.
void record_batch(std::uint64_t ns, const PerKind& counts);

/// Adds one whole run that took `ns`.
void record_run(std::uint64_t ns);

/// Times one step from construction to destruction when the clock is on.
class StepTimer {
 public:
  explicit StepTimer(plan::StepKind kind) : kind_(kind), on_(step_clock_enabled()) {
    if (on_) start_ = detail::clock_ns();
  }
  ~StepTimer() {
    if (on_) record_step(kind_, detail::clock_ns() - start_);
  }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  plan::StepKind kind_;
  bool on_;
  std::uint64_t start_ = 0;
};

/// Times one whole run from construction to destruction when the clock is on.
class RunTimer {
 public:
  RunTimer() : on_(step_clock_enabled()) {
    if (on_) start_ = detail::clock_ns();
  }
  ~RunTimer() {
    if (on_) record_run(detail::clock_ns() - start_);
  }
  RunTimer(const RunTimer&) = delete;
  RunTimer& operator=(const RunTimer&) = delete;

 private:
  bool on_;
  std::uint64_t start_ = 0;
};

}  // namespace kq::sv
