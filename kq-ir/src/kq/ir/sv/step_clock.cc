/*
 * Keeps the process-wide step-clock sums in one set of relaxed atomic counters: per-kind
 * nanoseconds and step counts, plus whole-run totals. The timers and the record functions only add
 * to these counters. step_clock_totals copies the counters one at a time, and clear_step_clock
 * stores zeros into each one. A read or clear that overlaps a run may therefore see some counters
 * updated and others not.
 */
#include "kq/ir/sv/step_clock.h"

namespace kq::sv {

namespace detail {
std::atomic<bool> step_clock_on{false};
}  // namespace detail

namespace {

// Relaxed atomics: runs on several threads at once may add to the sums; readers take them
// between runs.
struct Sums {
  std::array<std::atomic<std::uint64_t>, kStepKindCount> ns{};
  std::array<std::atomic<std::uint64_t>, kStepKindCount> steps{};
  std::atomic<std::uint64_t> run_ns{0};
  std::atomic<std::uint64_t> runs{0};
};

Sums& sums() {
  // The function-local static is zero-initialised on first use, so timers that run before main
  // still find valid counters.
  static Sums s;
  return s;
}

void add(std::atomic<std::uint64_t>& cell, std::uint64_t v) { cell.fetch_add(v, std::memory_order_relaxed); }

}  // namespace

void set_step_clock(bool on) { detail::step_clock_on.store(on, std::memory_order_relaxed); }

StepClockTotals step_clock_totals() {
  Sums& s = sums();
  StepClockTotals t;
  for (std::size_t k = 0; k < kStepKindCount; ++k) {
    t.ns[k] = s.ns[k].load(std::memory_order_relaxed);
    t.steps[k] = s.steps[k].load(std::memory_order_relaxed);
  }
  t.run_ns = s.run_ns.load(std::memory_order_relaxed);
  t.runs = s.runs.load(std::memory_order_relaxed);
  return t;
}

void clear_step_clock() {
  Sums& s = sums();
  for (std::size_t k = 0; k < kStepKindCount; ++k) {
    s.ns[k].store(0, std::memory_order_relaxed);
    s.steps[k].store(0, std::memory_order_relaxed);
  }
  s.run_ns.store(0, std::memory_order_relaxed);
  s.runs.store(0, std::memory_order_relaxed);
}

void record_step(plan::StepKind kind, std::uint64_t ns) {
  // The enum value indexes the arrays directly, so every kind must lie below kStepKindCount.
  const auto k = static_cast<std::size_t>(kind);
  add(sums().ns[k], ns);
  add(sums().steps[k], 1);
}

void record_batch(std::uint64_t ns, const PerKind& counts) {
  std::uint64_t total = 0;
  // The loop leaves `last` at the highest kind with a nonzero count, and that kind absorbs the
  // rounding remainder.
  std::size_t last = kStepKindCount;
  for (std::size_t k = 0; k < kStepKindCount; ++k) {
    total += counts[k];
    if (counts[k] != 0) last = k;
  }
  if (total == 0) return;
  std::uint64_t given = 0;
  for (std::size_t k = 0; k < kStepKindCount; ++k) {
    if (counts[k] == 0) continue;
    // ns * counts[k] / total without forming ns * counts[k], which may pass 2^64.
    const std::uint64_t share =
        k == last ? ns - given : ns / total * counts[k] + ns % total * counts[k] / total;
    // Example: 1000 ns over counts {1,1,1} gives total 3, ns / total 333 and ns % total 1. The
    // first two kinds each get 333 + 1 * 1 / 3 = 333, and the last gets 1000 - 666 = 334.
    given += share;
    add(sums().ns[k], share);
    add(sums().steps[k], counts[k]);
  }
}

void record_run(std::uint64_t ns) {
  add(sums().run_ns, ns);
  add(sums().runs, 1);
}

}  // namespace kq::sv
