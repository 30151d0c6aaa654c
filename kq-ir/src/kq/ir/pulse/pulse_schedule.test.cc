/*
 * Tests PulseSchedule through its public calls: per-channel clocks and barrier alignment,
 * zero-length pulses, byte-wise channel order with explicit starts, and refusal of pulses that
 * would end past 2^64 - 1. Each test builds a fresh schedule and checks instructions, clocks and
 * duration after each change.
 */
#include "kq/ir/pulse/pulse_schedule.h"

#include <limits>

#include <gtest/gtest.h>

namespace kq::pulse {
namespace {

// Only the duration varies; amplitude and sigma are fixed because the schedule never reads them
// for timing.
PulseShape gaussian(std::uint64_t duration) { return {ShapeKind::Gaussian, duration, 0.5, 40.0, 0.0}; }

TEST(PulseSchedule, ClocksPerChannelAndBarrierAlignsExistingChannels) {
  PulseSchedule s("x");
  EXPECT_EQ(s.duration(), 0u);
  EXPECT_TRUE(s.channels().empty());
  s.barrier();  // nothing to align
  ASSERT_TRUE(s.add_pulse(gaussian(160), 0, ChannelKind::Drive));
  ASSERT_TRUE(s.add_pulse({ShapeKind::Square, 100, 0.2, 0, 0}, 1, ChannelKind::Drive));
  s.barrier();
  // A second barrier changes nothing, since all clocks are already equal at 160.
  s.barrier();
  EXPECT_EQ(s.clock("d0"), 160u);
  EXPECT_EQ(s.clock("d1"), 160u);
  EXPECT_EQ(s.duration(), 160u);  // a barrier never moves the duration
  ASSERT_TRUE(s.add_pulse({ShapeKind::Drag, 50, 0.1, 10, 0.3}, 1, ChannelKind::Drive));
  ASSERT_TRUE(s.add_pulse(gaussian(10), 0, ChannelKind::Drive));
  ASSERT_TRUE(s.add_pulse(gaussian(5), 7, ChannelKind::Drive));  // no clock yet: starts at 0
  const auto& ins = s.instructions();
  ASSERT_EQ(ins.size(), 5u);
  EXPECT_EQ(ins[0].start, 0u);
  EXPECT_EQ(ins[1].start, 0u);
  // The Drag pulse on d1 starts at 160 because the barrier lifted d1's clock from 100, and its end
  // at 210 sets both d1's clock and the duration.
  EXPECT_EQ(ins[2].start, 160u);
  EXPECT_EQ(ins[3].start, 160u);  // back to back on d0
  EXPECT_EQ(ins[4].start, 0u);
  EXPECT_EQ(s.clock("d1"), 210u);
  EXPECT_EQ(s.duration(), 210u);
  EXPECT_EQ(s.channels(), (std::vector<std::string>{"d0", "d1", "d7"}));
}

TEST(PulseSchedule, ZeroDurationCreatesChannelWithoutMovingItsClock) {
  PulseSchedule s("z");
  // A zero-length pulse is still recorded and creates channel d3, so clock() returns 0 instead of
  // none.
  ASSERT_TRUE(s.add_pulse(gaussian(0), 3, ChannelKind::Drive));
  EXPECT_EQ(s.clock("d3"), 0u);
  EXPECT_EQ(s.instructions().size(), 1u);
  EXPECT_EQ(s.duration(), 0u);
}

TEST(PulseSchedule, ChannelsSortBytewiseAndExplicitStartSetsClockToItsEnd) {
  PulseSchedule s("c");
  ASSERT_TRUE(s.add_pulse(gaussian(100), 2, ChannelKind::Drive));
  ASSERT_TRUE(s.add_pulse(gaussian(1), 10, ChannelKind::Drive));
  ASSERT_TRUE(s.add_pulse(gaussian(1), 1, ChannelKind::Measure));
  ASSERT_TRUE(s.add_pulse(gaussian(1), 4, ChannelKind::Acquire));
  ASSERT_TRUE(s.add_pulse(gaussian(1), 4, ChannelKind::Control));
  // The order is byte-wise: "d10" precedes "d2" because '1' < '2', and the letters sort a, d, m,
  // u.
  EXPECT_EQ(s.channels(), (std::vector<std::string>{"a4", "d10", "d2", "m1", "u4"}));
  ASSERT_TRUE(s.add_pulse(gaussian(10), 2, ChannelKind::Drive, 5));
  EXPECT_EQ(s.clock("d2"), 15u);  // earlier than before: the explicit start wins
  // Duration stays 100 because d2's first pulse still ends at 100 and duration reads instructions,
  // not clocks.
  EXPECT_EQ(s.duration(), 100u);
}

TEST(PulseSchedule, PulseEndingPastTheLastSampleIsRefusedAndChangesNothing) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  PulseSchedule s("o");
  ASSERT_TRUE(s.add_pulse(gaussian(kMax - 10), 0, ChannelKind::Drive));
  // The first pulse ends at kMax - 10, so this one ends at kMax exactly, which the check allows
  // since 10 is not greater than kMax - (kMax - 10).
  ASSERT_TRUE(s.add_pulse(gaussian(10), 0, ChannelKind::Drive));  // ends exactly at 2^64 - 1
  // Now d0's clock is kMax, so any nonzero duration fails; the error message must name the
  // channel.
  const auto refused = s.add_pulse(gaussian(1), 0, ChannelKind::Drive);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Overflow);
  EXPECT_NE(refused.error().message.find("d0"), std::string::npos);
  // An explicit start of 1 with duration kMax would end past kMax, so the pulse is refused and d1
  // is never created.
  EXPECT_FALSE(s.add_pulse(gaussian(kMax), 1, ChannelKind::Drive, 1));
  EXPECT_EQ(s.instructions().size(), 2u);
  EXPECT_EQ(s.clock("d0"), kMax);
  EXPECT_FALSE(s.clock("d1"));
  EXPECT_EQ(s.duration(), kMax);
}

}  // namespace
}  // namespace kq::pulse
