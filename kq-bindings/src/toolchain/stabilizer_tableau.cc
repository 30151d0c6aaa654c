// Python class StabilizerTableau: the Clifford tableau.
#include "toolchain/stabilizer_tableau.h"

#include <tuple>

#include "bind/class_type.h"
#include "unbuilt.h"

namespace kq::bind {
namespace {

struct Table {
  // The constructor takes one argument, n, of any type, and always returns a not_implemented error
  // naming the class. So no StabilizerTableau object can be built, and the table has no methods.
  static constexpr auto constructor = ctor<&unbuilt_constructor<StabilizerTableauClass, Any>>("(n)");
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc =
      "Python wrapper around the native StabilizerTableau (Aaronson-Gottesman 2004).\n"
      "Fast Clifford simulation — O(n) per gate, O(n³) sampling.";
};

}  // namespace

PyTypeObject* StabilizerTableauClass::type() { return class_type<StabilizerTableauClass, Table>(); }

}  // namespace kq::bind
