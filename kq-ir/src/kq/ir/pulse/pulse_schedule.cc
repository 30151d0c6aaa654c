/*
 * Keeps one clock per channel, keyed by the name from channel_name, so pulses with the same kind
 * and qubit share a clock. add_pulse appends an instruction and moves its channel's clock to the
 * pulse end, and barrier lifts every clock to the latest one. duration scans the instructions, not
 * the clocks, so an early explicit start can pull a clock back without shortening the schedule.
 */
#include "kq/ir/pulse/pulse_schedule.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace kq::pulse {

std::string channel_name(ChannelKind kind, std::uint64_t qubit) {
  static constexpr char kLetters[] = {'d', 'u', 'm', 'a'};
  // Masking with 3 keeps the index within the four letters for any kind value.
  return fmt::format("{}{}", kLetters[static_cast<unsigned>(kind) & 3], qubit);
}

std::expected<void, Error> PulseSchedule::add_pulse(const PulseShape& shape, std::uint64_t qubit,
                                                    ChannelKind channel, std::optional<std::uint64_t> start) {
  std::string name = channel_name(channel, qubit);
  const auto clock = clocks_.find(name);
  const std::uint64_t at = start ? *start : (clock == clocks_.end() ? 0 : clock->second);
  // Comparing against max - at never computes an overflowing sum, and an end of exactly 2^64 - 1
  // is accepted.
  if (shape.duration > std::numeric_limits<std::uint64_t>::max() - at) {
    return failf(ErrorKind::Overflow, "a pulse of duration {} starting at {} on {} ends past 2^64 - 1 samples",
                 shape.duration, at, name);
  }
  instructions_.push_back(PulseInstruction{shape, at, qubit, channel});
  // The clock is set to this pulse's end even when that is earlier than its old value.
  clocks_.insert_or_assign(std::move(name), at + shape.duration);
  return {};
}

void PulseSchedule::barrier() {
  std::uint64_t latest = 0;
  for (const auto& [name, t] : clocks_) latest = std::max(latest, t);
  for (auto& [name, t] : clocks_) t = latest;
}

std::uint64_t PulseSchedule::duration() const {
  std::uint64_t end = 0;
  for (const auto& ins : instructions_) end = std::max(end, ins.start + ins.shape.duration);
  return end;
}

std::vector<std::string> PulseSchedule::channels() const {
  std::vector<std::string> out;
  out.reserve(clocks_.size());
  for (const auto& [name, t] : clocks_) out.push_back(name);
  // The map is unordered, so sorting the names gives the byte-wise order.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::uint64_t> PulseSchedule::clock(const std::string& channel) const {
  const auto it = clocks_.find(channel);
  if (it == clocks_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kq::pulse
