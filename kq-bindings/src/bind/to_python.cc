#include "bind/to_python.h"

#include <new>

#include "kq/ir/base/failure.h"

namespace kq::bind {

void api_call_failed() {
  // Running out of memory is no internal failure: the boundary reports it as MemoryError.
  const bool no_memory = PyErr_ExceptionMatches(PyExc_MemoryError) != 0;
  PyErr_Clear();
  if (no_memory) throw std::bad_alloc();
  kq::stop("Python API call failed");
}

}  // namespace kq::bind
