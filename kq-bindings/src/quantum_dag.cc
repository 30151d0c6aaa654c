// Python class QuantumDAG: a circuit as a graph of operations.
#include <tuple>

#include "bind/class_type.h"
#include "classes.h"
#include "module_functions.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor = ctor<&unbuilt_constructor<QuantumDagClass, Any, Any>>("(n_qubits, n_cbits)");
  static constexpr auto methods = std::tuple{
      method<&gpu_available>("gpu_available()", "Check if GPU simulation is available at runtime.", kStatic),
  };
  static constexpr const char* doc = "Python wrapper around the core QuantumDAG.";
};

}  // namespace

PyTypeObject* QuantumDagClass::type() { return class_type<QuantumDagClass, Table>(); }

}  // namespace kq::bind
