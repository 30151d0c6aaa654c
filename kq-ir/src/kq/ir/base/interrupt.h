#pragma once
// Stopping long calls on request. The host installs a check (the Python bindings install
// one that looks for pending signals, so Ctrl-C stops a run); loops whose length the caller
// chooses poll it on the calling thread and give up with their error's "interrupted" kind,
// leaving their inputs unchanged. Pool workers never poll: the check may run host code.
#include <chrono>
#include <cstdint>

namespace kq {

/// Installs the host's check (nullptr removes it). The check runs on the thread that polls
/// and answers true when the running call should stop; it may leave the reason with the host.
void set_interrupt_check(bool (*check)());

/// True when the installed check asks the running call to stop; false without a check.
bool interrupt_pending();

/// Polls `interrupt_pending` from a loop at most every few milliseconds: the clock is read
/// every `stride` ticks, so cheap iterations pass a large stride and heavy ones 1.
class InterruptPoll {
 public:
  explicit InterruptPoll(std::uint64_t stride = 1) : stride_(stride == 0 ? 1 : stride) {}

  /// Counts one iteration; true when the check was due and asks to stop.
  bool stop() {
    if (++ticks_ < stride_) return false;
    ticks_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return false;
    last_ = now;
    return interrupt_pending();
  }

 private:
  static constexpr auto kInterval = std::chrono::milliseconds(5);
  std::uint64_t stride_;
  std::uint64_t ticks_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace kq
