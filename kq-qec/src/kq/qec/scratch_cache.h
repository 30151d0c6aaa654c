#pragma once
// Working memory a decoder keeps between its calls, so that a call costs what its defects
// need rather than the size of the decoder graph.
#include <memory>
#include <mutex>

namespace kq::qec {

/// Holds at most one T. A call takes it (a fresh T when another call holds it, so calls on
/// several threads never share one) and gives it back when done. A copy starts empty.
template <class T>
class ScratchCache {
 public:
  ScratchCache() = default;
  ScratchCache(const ScratchCache&) {}
  ScratchCache& operator=(const ScratchCache&) { return *this; }

  std::unique_ptr<T> take() const {
    std::lock_guard lock(mutex_);
    return held_ ? std::move(held_) : std::make_unique<T>();
  }
  void give(std::unique_ptr<T> t) const {
    std::lock_guard lock(mutex_);
    held_ = std::move(t);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::unique_ptr<T> held_;
};

}  // namespace kq::qec
