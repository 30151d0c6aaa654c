#include "kq/ir/base/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kq::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;  // guarded by sink_mutex
std::atomic<bool> sink_installed{false};

}  // namespace

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> lock(sink_mutex);
  sink_installed.store(next != nullptr, std::memory_order_release);
  current_sink = std::move(next);
}

bool enabled() { return sink_installed.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled()) return;
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = current_sink;
  }
  // Called outside the lock so that a sink may log or replace itself.
  if (sink) (*sink)(level, target, message);
}

}  // namespace kq::log
