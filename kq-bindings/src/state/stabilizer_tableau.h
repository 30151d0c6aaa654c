#pragma once
// Python class StabilizerTableau: the Clifford tableau.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; stabilizer_tableau.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/stabilizer/stabilizer_tableau.h"

namespace kq::bind {

struct StabilizerTableauClass {
  static constexpr const char* name = "StabilizerTableau";
  static constexpr Family family = Family::Toolchain;
  using Core = kq::StabilizerTableau;
  static PyTypeObject* type();
};

template <>
struct ClassOf<StabilizerTableauClass::Core> {
  using type = StabilizerTableauClass;
};

}  // namespace kq::bind
