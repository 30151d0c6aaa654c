#pragma once
// Python class QuantumDAG: a circuit as a graph of operations.
// Names its core value type (`Core`), so that bodies anywhere can take and return plain
// core values; quantum_dag.cc holds the bodies and ends in the tables.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

struct QuantumDagClass {
  static constexpr const char* name = "QuantumDAG";
  static constexpr Family family = Family::Circuit;
  using Core = kq::QuantumDAG;
  static PyTypeObject* type();
};

template <>
struct ClassOf<QuantumDagClass::Core> {
  using type = QuantumDagClass;
};

}  // namespace kq::bind
