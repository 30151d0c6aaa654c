#pragma once
// Python class MPSState: a matrix-product state made by QuantumDAG.evolve_mps.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; mps_state.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/mps/mps_state.h"

namespace kq::bind {

struct MpsStateClass {
  static constexpr const char* name = "MPSState";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::mps::MPSState;
  static PyTypeObject* type();
};

template <>
struct ClassOf<MpsStateClass::Core> {
  using type = MpsStateClass;
};

}  // namespace kq::bind
