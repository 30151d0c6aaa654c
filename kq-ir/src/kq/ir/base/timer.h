#pragma once
// Monotonic stopwatch for trace lines.
#include <chrono>

namespace kq {

/// Measures time since construction (or the last `restart`) on the steady clock.
class Stopwatch {
 public:
  Stopwatch() : start_(Clock::now()) {}

  /// Starts measuring again from now.
  void restart() { start_ = Clock::now(); }

  /// Elapsed time in seconds.
  double elapsed_seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

  /// Elapsed time in milliseconds.
  double elapsed_ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_;
};

}  // namespace kq
