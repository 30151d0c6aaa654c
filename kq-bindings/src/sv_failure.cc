/*
 * Maps each engine failure kind to its Python exception class and keeps the engine's message text.
 */
#include "sv_failure.h"

#include "bind/python.h"

namespace kq::bind {

std::unexpected<Error> sv_failure(const kq::sv::SvError& e) {
  switch (e.kind) {
    case kq::sv::SvErrorKind::InvalidCircuit:
      return value_error(e.message);
    case kq::sv::SvErrorKind::OutOfMemory:
      PyErr_SetString(PyExc_MemoryError, e.message.c_str());
      return pending();
    case kq::sv::SvErrorKind::Device:
      return runtime_error(e.message);
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return runtime_error(e.message);
}

}  // namespace kq::bind
