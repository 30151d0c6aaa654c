// Python class PulseSchedule: pulse instructions per channel.
#include "toolchain/pulse_schedule.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

using kq::pulse::ChannelKind;
using kq::pulse::PulseSchedule;
using kq::pulse::PulseShape;
using kq::pulse::ShapeKind;

// The schedule's name is stored exactly as given.
PulseSchedule make(std::string name) { return PulseSchedule(std::move(name)); }

// Every play_* body adds its shape on the qubit's Drive channel; a failed add_pulse comes back as
// a Python exception through from_core, and nothing is added then.
Result<void> play(PulseSchedule& s, std::uint64_t qubit, const PulseShape& shape) {
  return from_core(s.add_pulse(shape, qubit, ChannelKind::Drive));
}
Result<void> play_gaussian(PulseSchedule& s, std::uint64_t qubit, std::uint64_t duration, double sigma, double amp) {
  // The shape takes amp before sigma, the reverse of the Python argument order. The last slot is
  // 0.0 here and holds beta only for DRAG pulses.
  return play(s, qubit, PulseShape{ShapeKind::Gaussian, duration, amp, sigma, 0.0});
}
Result<void> play_drag(PulseSchedule& s, std::uint64_t qubit, std::uint64_t duration, double sigma, double amp,
                       double beta) {
  return play(s, qubit, PulseShape{ShapeKind::Drag, duration, amp, sigma, beta});
}
Result<void> play_square(PulseSchedule& s, std::uint64_t qubit, std::uint64_t duration, double amp) {
  // A square pulse has neither sigma nor beta, so both slots are 0.0.
  return play(s, qubit, PulseShape{ShapeKind::Square, duration, amp, 0.0, 0.0});
}
// Takes no channel, so the barrier applies to the schedule as a whole.
void barrier(PulseSchedule& s) { s.barrier(); }
std::uint64_t duration(const PulseSchedule& s) { return s.duration(); }
// Counts the instruction list, the same number the repr shows.
std::uint64_t n_instructions(const PulseSchedule& s) { return s.instructions().size(); }
std::vector<std::string> channels(const PulseSchedule& s) { return s.channels(); }

// The name is shown as given, quotes and all.
std::string schedule_repr(const PulseSchedule& s) {
  return fmt::format("PulseSchedule(name='{}', duration={}, instructions={})", s.name(), s.duration(),
                     s.instructions().size());
}

struct Table {
  static constexpr auto constructor = ctor<&make>("(name)");
  // play_gaussian, play_drag, play_square and barrier carry kMutating since they change the
  // schedule; duration, n_instructions and channels only read it.
  static constexpr auto methods = std::tuple{
      method<&play_gaussian>("play_gaussian(qubit, duration, sigma, amp)", "Play a Gaussian pulse on a drive channel.",
                             kMutating),
      method<&play_drag>("play_drag(qubit, duration, sigma, amp, beta)", "Play a DRAG pulse on a drive channel.",
                         kMutating),
      method<&play_square>("play_square(qubit, duration, amp)", "Play a square pulse.", kMutating),
      method<&barrier>("barrier()", "Barrier all channels.", kMutating),
      method<&duration>("duration()", ""),
      method<&n_instructions>("n_instructions()", ""),
      method<&channels>("channels()", ""),
  };
  static constexpr auto repr = &schedule_repr;
  static constexpr const char* doc = "Python wrapper around pulse schedules.";
};

}  // namespace

PyTypeObject* PulseScheduleClass::type() { return class_type<PulseScheduleClass, Table>(); }

}  // namespace kq::bind
