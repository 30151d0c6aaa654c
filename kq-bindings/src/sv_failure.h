#pragma once
// Failures of the statevector engine as Python exceptions: a circuit or argument a run
// cannot honour is a ValueError, a state that does not fit memory a MemoryError with the
// engine's text, a device that is not there a RuntimeError.
#include <expected>
#include <utility>

#include "bind/error.h"
#include "kq/ir/sv/sv_error.h"

namespace kq::bind {

/// The Python exception of one engine failure.
std::unexpected<Error> sv_failure(const kq::sv::SvError& e);

/// The value of an engine result, or its failure as the matching Python exception.
template <class T>
Result<T> from_sv(std::expected<T, kq::sv::SvError>&& r) {
  if (r) return std::move(*r);
  return sv_failure(r.error());
}

}  // namespace kq::bind
