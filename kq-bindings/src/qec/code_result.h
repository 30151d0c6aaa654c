#pragma once
// How the code and decoder-map builders' refusals reach Python: a request outside a
// builder's domain stops the call (the internal-error exception with the builder's
// message); a list that would not fit memory is a MemoryError, raised before building.
#include <cstdint>
#include <utility>

#include "bind/error.h"
#include "kq/qec/codes.h"

namespace kq::bind {

/// Bytes the builders may take: the memory the machine has available, no limit when that
/// is unknown.
std::uint64_t qec_byte_budget();

/// The error of a refused build; a `Refused` one stops the call instead of returning.
Error qec_error(kq::qec::CodeError e);

template <class T>
Result<T> from_qec(kq::qec::CodeResult<T>&& r) {
  if (r) return std::move(*r);
  return std::unexpected(qec_error(std::move(r.error())));
}

}  // namespace kq::bind
