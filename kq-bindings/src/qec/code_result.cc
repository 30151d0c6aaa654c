#include "qec/code_result.h"

#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"

namespace kq::bind {

std::uint64_t qec_byte_budget() {
  const std::uint64_t available = kq::available_memory_bytes();
  return available == 0 ? kq::qec::kNoByteLimit : available;
}

Error qec_error(kq::qec::CodeError e) {
  if (e.kind == kq::qec::CodeError::Kind::Refused) kq::stop(std::move(e.message));
  return Error{ErrorKind::Memory, std::move(e.message)};
}

}  // namespace kq::bind
