/*
 * Turns the memory the machine reports as available into the byte budget the QEC builders take,
 * where zero means no limit.
 */
#include "qec/code_result.h"

#include "kq/ir/base/memory_guard.h"

namespace kq::bind {

std::uint64_t qec_byte_budget() {
  const std::uint64_t available = kq::available_memory_bytes();
  return available == 0 ? kq::qec::kNoByteLimit : available;
}

}  // namespace kq::bind
