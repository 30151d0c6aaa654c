#pragma once
// Borrow state of one core value owned by a Python object. Python code can re-enter an
// object while a call on it is converting arguments (a __float__ or __index__ callback),
// so every call takes a shared or an exclusive borrow for its duration.
#include <atomic>
#include <cstdint>

namespace kq::bind {

/// 0 = free, n > 0 = n shared borrows, -1 = one exclusive borrow. Changed only by
/// atomic compare-and-exchange, so any interpreter thread may call.
class BorrowFlag {
 public:
  /// Adds a shared borrow; false (and no change) while the value is borrowed exclusively.
  bool try_share() noexcept {
    std::int64_t v = flag_.load(std::memory_order_relaxed);
    do {
      if (v == kExclusive) return false;
    } while (!flag_.compare_exchange_weak(v, v + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
  }
  /// Takes the exclusive borrow; false (and no change) unless the value is free.
  bool try_exclusive() noexcept {
    std::int64_t expected = 0;
    return flag_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void release_shared() noexcept { flag_.fetch_sub(1, std::memory_order_release); }
  void release_exclusive() noexcept { flag_.store(0, std::memory_order_release); }
  /// Current state, for diagnostics.
  std::int64_t state() const noexcept { return flag_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::int64_t kExclusive = -1;
  std::atomic<std::int64_t> flag_{0};
};

}  // namespace kq::bind
