#pragma once
// A named pulse schedule: pulses placed one after another per channel by a clock each
// channel keeps, aligned across channels by a barrier. Times are unsigned sample counts;
// the schedule only stores shapes, it computes no waveform.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq::pulse {

/// A channel's letter: Drive "d", Control "u", Measure "m", Acquire "a".
enum class ChannelKind : std::uint8_t { Drive = 0, Control = 1, Measure = 2, Acquire = 3 };

enum class ShapeKind : std::uint8_t { Gaussian = 0, Drag = 1, Square = 2 };

/// One pulse's shape; parameters a kind does not use hold 0.
struct PulseShape {
  ShapeKind kind = ShapeKind::Gaussian;
  std::uint64_t duration = 0;
  double amp = 0.0;
  double sigma = 0.0;
  double beta = 0.0;
};

/// One placed pulse.
struct PulseInstruction {
  PulseShape shape;
  std::uint64_t start = 0;
  std::uint64_t qubit = 0;
  ChannelKind channel = ChannelKind::Drive;
};

/// "d0", "u3", ...: the channel's letter and the qubit in decimal.
std::string channel_name(ChannelKind kind, std::uint64_t qubit);

class PulseSchedule {
 public:
  explicit PulseSchedule(std::string name) : name_(std::move(name)) {}

  /// Places a pulse at `start`, or else at its channel's clock (0 for a new channel), and
  /// sets the channel's clock to the pulse's end. Refuses (Overflow) a pulse that would end
  /// past 2^64 - 1 samples, leaving the schedule unchanged.
  std::expected<void, Error> add_pulse(const PulseShape& shape, std::uint64_t qubit, ChannelKind channel,
                                       std::optional<std::uint64_t> start = std::nullopt);

  /// Sets every existing channel's clock to the latest one; creates no channel.
  void barrier();

  /// The latest end over all instructions (0 without any); clocks are not consulted.
  std::uint64_t duration() const;

  /// Channel names in byte-wise order ("d10" before "d2").
  std::vector<std::string> channels() const;

  const std::string& name() const noexcept { return name_; }
  const std::vector<PulseInstruction>& instructions() const noexcept { return instructions_; }
  /// The channel's clock, or none for a channel without a pulse.
  std::optional<std::uint64_t> clock(const std::string& channel) const;

 private:
  std::string name_;
  std::vector<PulseInstruction> instructions_;
  std::unordered_map<std::string, std::uint64_t> clocks_;
};

}  // namespace kq::pulse
