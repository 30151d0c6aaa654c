// The step clock's accumulator: counts per kind, the batch split, clearing, and that an
// off clock records nothing.
#include <gtest/gtest.h>

#include "kq/ir/sv/step_clock.h"

namespace kq::sv {
namespace {

using plan::StepKind;

// Leaves the process-wide clock off and cleared, whatever the test did.
class StepClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_step_clock(false);
    clear_step_clock();
  }
  void TearDown() override {
    set_step_clock(false);
    clear_step_clock();
  }
};

// The timers of a run of steps of the given kinds, as the executors place them.
void timed_run(std::initializer_list<StepKind> kinds) {
  const RunTimer run;
  for (StepKind k : kinds) {
    const StepTimer step(k);
  }
}

TEST_F(StepClockTest, CountsEveryStepByKindAndSumsWithinTheRun) {
  set_step_clock(true);
  timed_run({StepKind::Gate, StepKind::Fused, StepKind::Gate, StepKind::Perm, StepKind::Phase, StepKind::Diag2,
             StepKind::Diag1, StepKind::Fused, StepKind::Gate});
  timed_run({StepKind::Perm});
  const StepClockTotals t = step_clock_totals();
  EXPECT_EQ(t.steps, (PerKind{3, 1, 1, 1, 2, 2}));
  EXPECT_EQ(t.runs, 2U);
  std::uint64_t sum = 0;
  for (std::uint64_t ns : t.ns) sum += ns;
  EXPECT_LE(sum, t.run_ns);  // every step lies inside its run
}

TEST_F(StepClockTest, OffRecordsNothing) {
  timed_run({StepKind::Gate, StepKind::Perm});
  EXPECT_EQ(step_clock_totals().steps, PerKind{});
  EXPECT_EQ(step_clock_totals().runs, 0U);
  EXPECT_EQ(step_clock_totals().run_ns, 0U);
  // A timer built while off stays silent when the clock is switched on before it ends.
  {
    const StepTimer step(StepKind::Diag1);
    set_step_clock(true);
  }
  EXPECT_EQ(step_clock_totals().steps, PerKind{});
}

TEST_F(StepClockTest, ClearSetsEverySumToZero) {
  set_step_clock(true);
  timed_run({StepKind::Gate, StepKind::Diag1});
  record_step(StepKind::Phase, 70);
  clear_step_clock();
  const StepClockTotals t = step_clock_totals();
  EXPECT_EQ(t.ns, PerKind{});
  EXPECT_EQ(t.steps, PerKind{});
  EXPECT_EQ(t.run_ns, 0U);
  EXPECT_EQ(t.runs, 0U);
  // Still on after clearing.
  timed_run({StepKind::Perm});
  EXPECT_EQ(step_clock_totals().steps[5], 1U);
}

TEST_F(StepClockTest, BatchSplitsItsTimeByStepCountsAndAddsUpExactly) {
  struct Case {
    std::uint64_t ns;
    PerKind counts;
    PerKind want;
  };
  const Case cases[] = {
      {900, {1, 0, 0, 0, 2, 0}, {300, 0, 0, 0, 600, 0}},
      {1000, {1, 1, 1, 0, 0, 0}, {333, 333, 334, 0, 0, 0}},  // the last kind present takes the rest
      {7, {0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 7}},
      {0, {2, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
      // A product ns * count beyond 2^64 must not wrap.
      {std::uint64_t{1} << 62, {0, 0, 0, 0, 6, 2}, {0, 0, 0, 0, std::uint64_t{3} << 60, std::uint64_t{1} << 60}},
  };
  for (const Case& c : cases) {
    clear_step_clock();
    record_batch(c.ns, c.counts);
    EXPECT_EQ(step_clock_totals().ns, c.want) << c.ns;
    EXPECT_EQ(step_clock_totals().steps, c.counts) << c.ns;
  }
  clear_step_clock();
  record_batch(100, PerKind{});  // no steps: nothing recorded
  EXPECT_EQ(step_clock_totals().ns, PerKind{});
}

}  // namespace
}  // namespace kq::sv
