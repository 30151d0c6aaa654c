// Python class GateSequence: a circuit as a flat gate list.
#include <tuple>

#include "bind/class_type.h"
#include "classes.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

// The class row has a constructor and a docstring but no methods. The constructor is
// unbuilt_constructor with two Any arguments, so any two objects pass argument conversion and the
// call goes on to that template.
struct Table {
  static constexpr auto constructor = ctor<&unbuilt_constructor<GateSequenceClass, Any, Any>>("(n_qubits, n_cbits)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc =
      "Python wrapper around the core GateSequence: a lightweight flat-array gate store with zero\n"
      "per-gate Python heap overhead. For memory benchmarks this matters because the core's arrays\n"
      "are invisible to Python's tracemalloc.";
};

}  // namespace

// Builds the type object from Table through class_type; module.cc calls this while it registers
// its exports.
PyTypeObject* GateSequenceClass::type() { return class_type<GateSequenceClass, Table>(); }

}  // namespace kq::bind
