#include "bind/to_python.h"

#include "kq/ir/base/failure.h"

namespace kq::bind {

void api_call_failed() {
  PyErr_Clear();
  kq::stop("Python API call failed");
}

}  // namespace kq::bind
