#pragma once
// How a long decode learns that its caller wants it to stop. The library stands apart from
// the core's interrupt hook, so the host hands in its own question; the decode asks it on
// the calling thread after every few thousand steps of work.
#include <cstdint>
#include <functional>

namespace kq::qec {

/// The host's question "should the running decode stop?"; an empty one never stops.
using StopCheck = std::function<bool()>;

class StopPoll {
 public:
  explicit StopPoll(const StopCheck& check) : check_(check) {}

  /// Counts `steps` of work (a visited node or edge each); true once the check has asked
  /// to stop, and from then on.
  bool stop(std::uint64_t steps = 1) {
    if (stopped_) return true;
    work_ += steps;
    if (work_ < kStride) return false;
    work_ = 0;
    stopped_ = check_ && check_();
    return stopped_;
  }

 private:
  // About 10-100 µs of work between questions: a short decode never asks.
  static constexpr std::uint64_t kStride = 1 << 14;
  const StopCheck& check_;
  std::uint64_t work_ = 0;
  bool stopped_ = false;
};

}  // namespace kq::qec
