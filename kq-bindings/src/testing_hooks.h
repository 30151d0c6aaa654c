#pragma once
// Entry points that exist only for the binding layer's own tests: registered as the
// attribute `_testing` (outside __all__) when KQ_BIND_TEST_HOOKS is "1" at import.
#include "bind/python.h"

namespace kq::bind {

/// Adds `_testing` to `module` when the switch is on; false with a Python error set.
bool add_testing_hooks(PyObject* module);

}  // namespace kq::bind
