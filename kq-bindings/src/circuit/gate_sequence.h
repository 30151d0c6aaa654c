#pragma once
// Python class GateSequence: a circuit as a flat gate list.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; gate_sequence.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/circuit/gate_sequence.h"

namespace kq::bind {

struct GateSequenceClass {
  static constexpr const char* name = "GateSequence";
  static constexpr Family family = Family::Circuit;
  using Core = kq::GateSequence;
  static PyTypeObject* type();
};

template <>
struct ClassOf<GateSequenceClass::Core> {
  using type = GateSequenceClass;
};

}  // namespace kq::bind
