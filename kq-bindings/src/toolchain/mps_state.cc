// Python class MPSState: a matrix-product state made by QuantumDAG.evolve_mps.
#include "toolchain/mps_state.h"

#include <tuple>

#include "bind/class_type.h"

namespace kq::bind {
namespace {

struct Table {
  static constexpr auto methods = std::tuple{};
  static constexpr const char* doc = "Python wrapper around the native MPSState.";
};

}  // namespace

PyTypeObject* MpsStateClass::type() { return class_type<MpsStateClass, Table>(); }

}  // namespace kq::bind
