/*
 * Keeps the host's check in an atomic pointer, so threads may install and poll it concurrently;
 * without one, polling answers false.
 */
#include "kq/ir/base/interrupt.h"

#include <atomic>

namespace kq {
namespace {
std::atomic<bool (*)()> g_check{nullptr};
}  // namespace

void set_interrupt_check(bool (*check)()) { g_check.store(check, std::memory_order_release); }

bool interrupt_pending() {
  bool (*check)() = g_check.load(std::memory_order_acquire);
  return check != nullptr && check();
}

}  // namespace kq
