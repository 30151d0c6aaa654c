#pragma once
// The memory budget of the code and decoder-map builders, and their results as binding
// results (the refusals map in bind/error.h).
#include <cstdint>
#include <utility>

#include "bind/error.h"
#include "kq/qec/codes.h"

namespace kq::bind {

/// Bytes the builders may take: the memory the machine has available, no limit when that
/// is unknown.
std::uint64_t qec_byte_budget();

/// The value of a build, or its refusal as code_error (bind/error.h) maps it.
template <class T>
Result<T> from_qec(kq::qec::CodeResult<T>&& r) {
  if (r) return std::move(*r);
  return code_error(std::move(r.error()));
}

}  // namespace kq::bind
