// Python class Compiler: the compile configuration and its pipeline.
#include "toolchain/compiler.h"

#include <optional>
#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto constructor =
      ctor<&unbuilt_constructor<CompilerClass, Any, Any, Any, Any, std::optional<Any>>>(
          "(name, native_gates, n_qubits, connectivity, optimization_level=None)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around the native compiler.";
};

}  // namespace

PyTypeObject* CompilerClass::type() { return class_type<CompilerClass, Table>(); }

}  // namespace kq::bind
